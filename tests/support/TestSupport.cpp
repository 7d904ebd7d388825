/*
 * Gives the tests files, mounted disks, child programs and scoped changes to state that the whole
 * process or thread shares: the drive table, working folder, environment, message box handler and
 * file-access user. The scoped types make their change in the constructor and take it back in the
 * destructor, so scopes that touch the same state must end in reverse order. The disk helpers
 * build on each other: TSwappedDisks mounts through MountDiskImage, which runs mkfs.ext4 and mount
 * through RunProgram. Failures there come back as a status or text, so a test can skip instead of
 * stopping.
 */
#include "TestSupport.h"

#include "platform/core/Error.h"
#include "platform/core/TestHooks.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/filter.h>
#include <linux/seccomp.h>

#include <cstddef>

#include <cerrno>
#include <random>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace testsupport {

TTempDir::TTempDir() {
    // mkdtemp writes the chosen name over the X's in place, so it needs this writable string,
    // which afterwards holds the real path.
    std::string tmpl = (fs::temp_directory_path() / "morvenic-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TTempDir::~TTempDir() {
    // Errors go into ec because a throw from a destructor would end the test program.
    std::error_code ec;
    // Make everything writable again so that read-only fixtures can be removed.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // is_directory follows links, and so does the permission change, so links are left out to
        // keep folders outside the tree untouched. The bits are added before the increment, which
        // is when the walk opens the folder.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // The walk yields only what is inside path_, so the top folder gets its own turn.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

// Other exception types pass through to the caller.
std::string ErrorText(const std::function<void()>& f) {
    try {
        f();
    } catch (const platform::EPlatformError& e) {
        return e.what();
    }
    return "";
}

void MakeDirs(const std::string& hostPath) { fs::create_directories(hostPath); }

bool Exists(const std::string& hostPath) {
    struct stat st;
    return ::lstat(hostPath.c_str(), &st) == 0;
}

std::string WriteFile(const std::string& hostPath, const std::string& content) {
    fs::path p(hostPath);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + hostPath);
    return hostPath;
}

// The standard fixes mt19937's sequence, and each byte is the low eight bits of one draw, so
// fixtures match between machines.
std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = char(gen());
    return s;
}

bool SetMTime(const std::string& hostPath, int64_t seconds) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), 0}};
    return ::utimensat(AT_FDCWD, hostPath.c_str(), times, 0) == 0;
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string ReadFile(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The current table is copied in the initializer, before the body replaces it.
TDriveMapping::TDriveMapping(std::vector<platform::TDriveInfo> drives)
    : saved_(*platform::TDriveTable::Current()) {
    platform::testhooks::SetDriveTable(platform::TDriveTable::FromDrives(std::move(drives)));
}

TDriveMapping::~TDriveMapping() { platform::testhooks::SetDriveTable(saved_); }

platform::TDriveInfo Drive(char letter, const std::string& host, const std::string& label,
                          platform::TDriveKind kind) {
    platform::TDriveInfo d;
    d.Letter = letter;
    d.HostRoot = host;
    d.Label = label;
    d.Kind = kind;
    d.Present = true;
    return d;
}

TWorkingDir::TWorkingDir(const std::string& hostPath) : saved_(fs::current_path().string()) {
    fs::current_path(hostPath);
}

TWorkingDir::~TWorkingDir() {
    std::error_code ec;
    // The earlier folder may be gone by now; the error is dropped rather than thrown.
    fs::current_path(saved_, ec);
}

TMessageScript::TMessageScript() {
    // The handler holds this object's address, so the destructor has to take it out before the
    // members go.
    platform::SetMessageBoxHandler([this](const platform::TMessageBoxRequest& r) {
        requests_.push_back(r);
        if (!answers_.empty()) {
            // The answer leaves the queue before Meanwhile runs, so a question raised or an answer
            // queued from inside it finds the queue in order.
            Scripted a = std::move(answers_.front());
            answers_.pop_front();
            if (a.Meanwhile) a.Meanwhile();
            return a.Button;
        }
        // Bits are tried from 1 upward, so the lowest one set wins: of bits 2 and 4, the answer is
        // 2.
        for (int bit = 1; bit <= platform::mbHelp; bit <<= 1)
            if (r.Buttons & bit) return bit;
        return 0;
    });
}

TMessageScript::~TMessageScript() { platform::SetMessageBoxHandler(nullptr); }

std::vector<std::string> TMessageScript::Texts() const {
    std::vector<std::string> out;
    for (const auto& r : requests_) out.push_back(r.Text);
    return out;
}

bool RefuseUnshare() {
    // Loads the call number and compares it with unshare: a match goes on to the EPERM return,
    // anything else skips that one instruction and is allowed.
    struct sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_unshare, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog prog = {static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    // Without privileges the kernel takes a filter only once no-new-privs is set, hence the order.
    // The filter lands on the calling thread and is inherited by threads and children started
    // later, so set it before starting them.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

bool IsRoot() { return geteuid() == 0; }

TAsOrdinaryUser::TAsOrdinaryUser() {
    // setfsuid returns the previous id and acts on the calling thread alone, so the object must
    // end on the thread that made it. For a non-root run saved_ stays -1 and the destructor does
    // nothing.
    if (geteuid() == 0) saved_ = setfsuid(65534);
}

TAsOrdinaryUser::~TAsOrdinaryUser() {
    if (saved_ >= 0) setfsuid(static_cast<uid_t>(saved_));
}

bool MountTmpfs(const std::string& hostPath, long long bytes) {
    if (!IsRoot()) return false;
    fs::create_directories(hostPath);
    std::string opts = "size=" + std::to_string(bytes);
    return mount("tmpfs", hostPath.c_str(), "tmpfs", 0, opts.c_str()) == 0;
}

// MNT_DETACH takes the mount out of the tree at once, even while files on it are still open.
void Unmount(const std::string& hostPath) { umount2(hostPath.c_str(), MNT_DETACH); }

std::string MountDiskImage(const std::string& image, const std::string& hostPath) {
    if (!IsRoot()) return "mounting a disk image needs root";
    std::error_code ec;
    // Only a missing image is made and formatted; mounting an existing one again finds its files
    // and UUID as they were left.
    if (!fs::exists(image, ec)) {
        fs::create_directories(fs::path(image).parent_path(), ec);
        if (truncate(image.c_str(), 0) != 0) {
            const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd >= 0) close(fd);
        }
        // Grows the empty file to 8 << 20 = 8388608 bytes, without writing them.
        if (truncate(image.c_str(), 8 << 20) != 0) return "the image file cannot be made";
        if (RunProgram({"mkfs.ext4", "-q", "-F", image}).Status != 0) return "mkfs.ext4 is not there or failed";
    }
    fs::create_directories(hostPath, ec);
    // A program that cannot be started has status -1, so it counts as a failure here too.
    if (RunProgram({"mount", "-o", "loop", image, hostPath}).Status != 0) return "no loop device to mount the image";
    return "";
}

TSwappedDisks::TSwappedDisks(const std::string& folder, const std::string& imagesDir)
    : folder_(folder), imageA_(imagesDir + "/a.img"), imageB_(imagesDir + "/b.img") {
    // The second disk is made (and formatted) first, in the folder, then the first one.
    why_ = MountDiskImage(imageB_, folder_);
    if (why_.empty()) {
        // By now the second image exists, so a later Swap() has only to mount it.
        Unmount(folder_);
        why_ = MountDiskImage(imageA_, folder_);
    }
    mounted_ = why_.empty();
}

TSwappedDisks::~TSwappedDisks() {
    if (mounted_) Unmount(folder_);
}

bool TSwappedDisks::Put(const std::string& image) {
    // Unmounting first keeps mounts from piling up on the folder. If the new mount fails, mounted_
    // turns false and neither the next Put nor the destructor unmounts.
    if (mounted_) Unmount(folder_);
    mounted_ = MountDiskImage(image, folder_).empty();
    return mounted_;
}

TProgramRun RunProgram(const std::vector<std::string>& argv) {
    TProgramRun run;
    int out[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copy made as descriptor
    // 1 does not carry the flag.
    if (argv.empty() || pipe2(out, O_CLOEXEC) != 0) return run;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    const int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must go, or the read below would never see the end of the output.
    close(out[1]);
    if (err == 0) {
        char buf[4096];
        ssize_t n;
        // Output is drained before waiting, since a child blocked on a full pipe would never exit.
        // Interrupted reads are retried.
        while ((n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) run.Out.append(buf, size_t(n));
    }
    close(out[0]);
    if (err != 0) return run;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return run;
    // A child ended by a signal leaves Status at -1.
    if (WIFEXITED(status)) run.Status = WEXITSTATUS(status);
    return run;
}

TScopedEnv::TScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        // had_ tells a variable set to "" from one that was not set, and the value is copied
        // because setenv may invalidate the pointer.
        had_ = true;
        saved_ = old;
    }
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

TScopedEnv::~TScopedEnv() {
    if (had_) setenv(name_.c_str(), saved_.c_str(), 1);
    else unsetenv(name_.c_str());
}

TProcessConfigHome::TProcessConfigHome() {
    char dir[] = "/tmp/morvenic-test-config-XXXXXX";
    // On failure path_ stays empty, the environment is unchanged and the destructor has nothing to
    // remove.
    if (!mkdtemp(dir)) return;
    path_ = dir;
    setenv("XDG_CONFIG_HOME", dir, 1);
    // These three sit inside the configuration folder, as in path_ + "/data", so removing path_
    // clears them all.
    for (const auto& [name, sub] : {std::pair{"XDG_DATA_HOME", "/data"}, std::pair{"XDG_CACHE_HOME", "/cache"},
                                    std::pair{"XDG_STATE_HOME", "/state"}}) {
        const std::string folder = path_ + sub;
        if (mkdir(folder.c_str(), 0700) == 0) setenv(name, folder.c_str(), 1);
    }
}

TProcessConfigHome::~TProcessConfigHome() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace testsupport
