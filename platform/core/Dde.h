#pragma once
// DDE: the program's DDE instance, services offered in the process, and the client
// conversation (service, topic, open, execute, close) that programs use to talk to them.
//
// Services are found by name without regard to case, as DDE names are. The platform's own
// services (the Program Manager, "ProgMan") are registered by InitDde.
//
// Threads: the window's thread only (the services and conversations are the process's, unguarded).
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Registers the program's DDE instance and the platform's services. Call once at start,
// before any window exists; a conversation cannot be opened before it.
void InitDde();
// Ends the DDE instance (tests); open conversations stay usable until closed.
void DoneDde();

// One conversation as a service sees it.
class TDdeServerConv {
public:
    virtual ~TDdeServerConv() = default;
    // An execute request: the data as sent, ended by a NUL. True when it was carried out.
    virtual bool Execute(const std::string& data) = 0;
    // After a refused request: the sentence that says why, when the service has one the user
    // must be told; empty otherwise.
    virtual std::string Refusal() const { return {}; }
};

// Answers a connect request for a topic: a conversation, or nullptr to refuse the topic.
using DdeConnectHandler = std::function<std::unique_ptr<TDdeServerConv>(const std::string& topic)>;
// Offers a service (replacing one of the same name); nullptr handler withdraws it.
void RegisterDdeService(const std::string& service, DdeConnectHandler connect);

enum class TDdeConnectMode { ddeAutomatic, ddeManual };

// The client side of a conversation.
class TDdeClientConv {
public:
    TDdeClientConv() = default;
    ~TDdeClientConv();
    TDdeClientConv(const TDdeClientConv&) = delete;
    TDdeClientConv& operator=(const TDdeClientConv&) = delete;

    std::string DdeService;
    std::string DdeTopic;
    TDdeConnectMode ConnectMode = TDdeConnectMode::ddeManual;

    // Sets service and topic (closing an open conversation); with ddeAutomatic it opens.
    bool SetLink(const std::string& service, const std::string& topic);  // tests and benchmarks only
    // Opens the conversation with DdeService and DdeTopic; false when no service answers.
    bool OpenLink();
    void CloseLink();
    bool Connected() const { return conv_ != nullptr; }  // tests and benchmarks only

    // One execute request holding every line followed by CR LF, ended by a NUL.
    // `waitFlg` is accepted for the callers' sake: services in the process answer at once.
    bool ExecuteMacroLines(const std::vector<std::string>& lines, bool waitFlg);
    // One execute request holding `text` ended by a NUL.
    bool ExecuteMacro(const std::string& text, bool waitFlg);
    // The service's reason for refusing the last request (TDdeServerConv::Refusal); empty
    // when it was carried out, or refused without a reason.
    const std::string& Refusal() const { return refusal_; }

private:
    std::unique_ptr<TDdeServerConv> conv_;
    std::string refusal_;
};

}  // namespace platform
