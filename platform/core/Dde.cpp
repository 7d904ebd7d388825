/*
 * Keeps one process-wide table of connect handlers under upper-cased names and links clients to
 * them by direct calls. OpenLink finds the handler, which returns the conversation object the
 * client then owns; ExecuteMacro hands requests to that object. Services may be registered before
 * InitDde, but no link opens until it has run.
 */
#include "platform/core/Dde.h"
#include "platform/core/CaseAZ.h"

#include <map>

#include "platform/core/ProgMan.h"

namespace platform {

namespace {

struct Registry {
    bool initialised = false;
    std::map<std::string, DdeConnectHandler> services;  // by upper-case name
};

Registry& Reg() {
    static Registry r;
    return r;
}

}  // namespace

void InitDde() {
    Registry& r = Reg();
    r.initialised = true;
    // A PROGMAN handler registered earlier is kept, not replaced.
    if (!r.services.count("PROGMAN")) RegisterProgManService();
}

// Services stay in the table, so a later InitDde makes them reachable again.
void DoneDde() { Reg().initialised = false; }

void RegisterDdeService(const std::string& service, DdeConnectHandler connect) {
    std::string key = UpCaseAZ(service);
    if (connect)
        Reg().services[key] = std::move(connect);
    else
        Reg().services.erase(key);
}

TDdeClientConv::~TDdeClientConv() { CloseLink(); }

bool TDdeClientConv::SetLink(const std::string& service, const std::string& topic) {
    CloseLink();
    DdeService = service;
    DdeTopic = topic;
    if (ConnectMode == TDdeConnectMode::ddeAutomatic) return OpenLink();
    return true;
}

bool TDdeClientConv::OpenLink() {
    // Closed first, so a failed open leaves the client unconnected.
    CloseLink();
    Registry& r = Reg();
    if (!r.initialised) return false;
    auto it = r.services.find(UpCaseAZ(DdeService));
    if (it == r.services.end()) return false;
    conv_ = it->second(DdeTopic);
    return conv_ != nullptr;
}

void TDdeClientConv::CloseLink() { conv_.reset(); }

bool TDdeClientConv::ExecuteMacroLines(const std::vector<std::string>& lines, bool waitFlg) {
    std::string text;
    for (const auto& l : lines) {
        text += l;
        text += "\r\n";
    }
    return ExecuteMacro(text, waitFlg);
}

bool TDdeClientConv::ExecuteMacro(const std::string& text, bool /*waitFlg*/) {
    refusal_.clear();
    if (!conv_) return false;
    std::string data = text;
    // The NUL counts in the size: lines "a" and "b" arrive as 7 bytes.
    data.push_back('\0');
    if (conv_->Execute(data)) return true;
    refusal_ = conv_->Refusal();
    return false;
}

}  // namespace platform
