#define FUSE_USE_VERSION 35
#include "CardFilesystem.h"

#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <linux/fuse.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "DriverCore.h"

namespace adccard {

namespace {

constexpr fuse_ino_t kRootIno = FUSE_ROOT_ID;
constexpr fuse_ino_t kInterfaceIno = 2;
constexpr fuse_ino_t kDeviceIno = 3;
constexpr fuse_ino_t kControlIno = 4;
constexpr const char* kDeviceName = "0";
constexpr const char* kControlName = "control";

// Closing a file of a FUSE mount sends FLUSH and waits for its answer, beyond
// the reach of any signal, SIGKILL included: a program closing (or exiting)
// while its driver is stopped would wait for as long as the driver is. Nothing
// is written to these files that a flush would have to settle, so every open
// says so, and the kernel sends none. Without it the kernel learns that from the
// answer to the first FLUSH (libfuse answers ENOSYS, and no FLUSH is sent on
// that mount again), which is why only the first program on a fresh driver was
// kept waiting.
constexpr std::uint32_t kNoFlush = FOPEN_NOFLUSH;

// The answers of one open of the control file, read back from the start after
// every write.
struct ControlHandle {
    std::string answer;
    std::size_t cursor = 0;
};

struct HeldRequest {
    fuse_req_t req;
};

struct Server {
    DriverCore* core;
    const CardFilesystemOptions* options;
    timespec started;
    std::vector<HeldRequest> held;
    // A stop can come before the kernel has sent the release of every open.
    std::set<ControlHandle*> controls;
    std::set<DriverCore::Opening*> devices;
    // Kept from read to read: a fresh buffer of an acquisition's size is mapped
    // anew each time, and faulting its pages in cost more than the read itself.
    std::vector<std::uint8_t> readBuffer;
};

Server& Of(fuse_req_t req) { return *static_cast<Server*>(fuse_req_userdata(req)); }

// The process a request came from. The kernel names the calling thread, which
// for any thread but a program's first is not the id a person knows it by.
long long ProcessOf(fuse_req_t req)
{
    const pid_t tid = fuse_req_ctx(req)->pid;
    if (tid <= 0) return 0;
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%d/status", int(tid));
    long long tgid = tid;
    if (FILE* f = std::fopen(path, "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Tgid: %lld", &tgid) == 1) break;
        std::fclose(f);
    }
    return tgid;
}

bool Attr(const Server& s, fuse_ino_t ino, struct stat& st)
{
    std::memset(&st, 0, sizeof st);
    st.st_ino = ino;
    st.st_uid = ::getuid();
    st.st_gid = ::getgid();
    st.st_atim = st.st_mtim = st.st_ctim = s.started;
    const mode_t shared = s.options->allowOther ? 0666 : 0600;
    switch (ino) {
    case kRootIno:
        st.st_mode = S_IFDIR | 0755;
        st.st_nlink = 3;
        return true;
    case kInterfaceIno:
        st.st_mode = S_IFDIR | 0755;
        st.st_nlink = 2;
        return true;
    case kDeviceIno:
        if (!s.core->Present()) return false;
        st.st_mode = S_IFREG | shared;
        st.st_nlink = 1;
        return true;
    case kControlIno:
        st.st_mode = S_IFREG | 0600;
        st.st_nlink = 1;
        return true;
    default:
        return false;
    }
}

// Nothing is cached by the kernel, so the card's coming and going is seen at once.
void ReplyEntry(fuse_req_t req, fuse_ino_t ino)
{
    fuse_entry_param e{};
    e.ino = ino;
    if (!Attr(Of(req), ino, e.attr)) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    fuse_reply_entry(req, &e);
}

void Lookup(fuse_req_t req, fuse_ino_t parent, const char* name)
{
    if (parent == kRootIno && std::strcmp(name, ADC_INTERFACE_DIR) == 0)
        return ReplyEntry(req, kInterfaceIno);
    if (parent == kRootIno && std::strcmp(name, kControlName) == 0) return ReplyEntry(req, kControlIno);
    if (parent == kInterfaceIno && std::strcmp(name, kDeviceName) == 0) return ReplyEntry(req, kDeviceIno);
    fuse_reply_err(req, ENOENT);
}

void Getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*)
{
    struct stat st;
    if (!Attr(Of(req), ino, st)) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    fuse_reply_attr(req, &st, 0.0);
}

// Truncation is what a shell's `>` asks of the control file before writing; the
// files have no size to change, so it is accepted and nothing else is.
void Setattr(fuse_req_t req, fuse_ino_t ino, struct stat*, int to_set, fuse_file_info*)
{
    struct stat st;
    if (!Attr(Of(req), ino, st)) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    if ((to_set & ~(FUSE_SET_ATTR_SIZE | FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME | FUSE_SET_ATTR_ATIME_NOW |
                    FUSE_SET_ATTR_MTIME_NOW | FUSE_SET_ATTR_CTIME)) != 0 ||
        S_ISDIR(st.st_mode)) {
        fuse_reply_err(req, EPERM);
        return;
    }
    fuse_reply_attr(req, &st, 0.0);
}

void AddEntry(fuse_req_t req, std::vector<char>& buf, const char* name, fuse_ino_t ino)
{
    struct stat st {};
    st.st_ino = ino;
    const std::size_t old = buf.size();
    const std::size_t n = fuse_add_direntry(req, nullptr, 0, name, nullptr, 0);
    buf.resize(old + n);
    fuse_add_direntry(req, buf.data() + old, n, name, &st, static_cast<off_t>(buf.size()));
}

void Readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info*)
{
    std::vector<char> buf;
    if (ino == kRootIno) {
        AddEntry(req, buf, ".", kRootIno);
        AddEntry(req, buf, "..", kRootIno);
        AddEntry(req, buf, ADC_INTERFACE_DIR, kInterfaceIno);
        AddEntry(req, buf, kControlName, kControlIno);
    } else if (ino == kInterfaceIno) {
        AddEntry(req, buf, ".", kInterfaceIno);
        AddEntry(req, buf, "..", kRootIno);
        if (Of(req).core->Present()) AddEntry(req, buf, kDeviceName, kDeviceIno);
    } else {
        fuse_reply_err(req, ENOTDIR);
        return;
    }
    if (off < 0 || static_cast<std::size_t>(off) >= buf.size()) {
        fuse_reply_buf(req, nullptr, 0);
        return;
    }
    fuse_reply_buf(req, buf.data() + off, std::min(size, buf.size() - static_cast<std::size_t>(off)));
}

void Open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi)
{
    Server& s = Of(req);
    if (ino == kDeviceIno) {
        if (!s.core->Present()) {
            fuse_reply_err(req, ENODEV);
            return;
        }
        // The card is no file: no page cache, no position, and every read(2) is one
        // read of the card from its first record. libfuse has no flag for a stream
        // file, so this one open answer is written out by hand. No flush either
        // (kNoFlush).
        auto* opening = new (std::nothrow) DriverCore::Opening;
        if (!opening) {
            fuse_reply_err(req, ENOMEM);
            return;
        }
        if (!s.core->Grant(*opening, ProcessOf(req))) {
            delete opening;
            fuse_reply_err(req, EBUSY);
            return;
        }
        fuse_open_out out{};
        out.fh = reinterpret_cast<std::uint64_t>(opening);
        out.open_flags = FOPEN_DIRECT_IO | FOPEN_NONSEEKABLE | FOPEN_STREAM | kNoFlush;
        iovec iov{&out, sizeof out};
        if (fuse_reply_iov(req, &iov, 1) != 0) {
            s.core->Release(*opening);
            delete opening;
            return;
        }
        s.devices.insert(opening);
        return;
    }
    if (ino == kControlIno) {
        auto* h = new (std::nothrow) ControlHandle;
        if (!h) {
            fuse_reply_err(req, ENOMEM);
            return;
        }
        h->answer = s.core->Status();
        fi->fh = reinterpret_cast<std::uint64_t>(h);
        fi->direct_io = 1;
        fi->nonseekable = 1;
        fi->noflush = 1;
        if (fuse_reply_open(req, fi) != 0)
            delete h;
        else
            s.controls.insert(h);
        return;
    }
    fuse_reply_err(req, ino == kRootIno || ino == kInterfaceIno ? EISDIR : ENOENT);
}

void Release(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi)
{
    if (ino == kControlIno) {
        auto* h = reinterpret_cast<ControlHandle*>(fi->fh);
        Of(req).controls.erase(h);
        delete h;
    }
    if (ino == kDeviceIno) {
        auto* opening = reinterpret_cast<DriverCore::Opening*>(fi->fh);
        Of(req).devices.erase(opening);
        Of(req).core->Release(*opening);
        delete opening;
    }
    fuse_reply_err(req, 0);
}

// A held request is answered when its caller is interrupted by a signal: without
// that the caller waits in the kernel, beyond the reach of any signal, for as long
// as the request is held.
void Hold(Server& s, fuse_req_t req) { s.held.push_back({req}); }

void Read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info* fi)
{
    Server& s = Of(req);
    if (ino == kControlIno) {
        auto* h = reinterpret_cast<ControlHandle*>(fi->fh);
        const std::size_t n = std::min(size, h->answer.size() - h->cursor);
        fuse_reply_buf(req, h->answer.data() + h->cursor, n);
        h->cursor += n;
        return;
    }
    if (ino != kDeviceIno) {
        fuse_reply_err(req, EISDIR);
        return;
    }
    if (s.core->TakeStall()) {
        Hold(s, req);
        return;
    }
    std::vector<std::uint8_t>& data = s.readBuffer;
    const int err = s.core->Read(*reinterpret_cast<DriverCore::Opening*>(fi->fh),
                                 static_cast<std::uint64_t>(off < 0 ? 0 : off), size, data);
    if (err != 0) {
        fuse_reply_err(req, err);
        return;
    }
    fuse_reply_buf(req, reinterpret_cast<const char*>(data.data()), data.size());
}

void Write(fuse_req_t req, fuse_ino_t ino, const char* buf, size_t size, off_t, fuse_file_info* fi)
{
    if (ino != kControlIno) {
        fuse_reply_err(req, EINVAL);
        return;
    }
    auto* h = reinterpret_cast<ControlHandle*>(fi->fh);
    h->answer.clear();
    h->cursor = 0;
    const bool ok = Of(req).core->Command(std::string_view(buf, size), h->answer);
    if (ok) {
        fuse_reply_write(req, size);
        return;
    }
    // A shell's `echo ... > control` shows only "Invalid argument"; the person
    // who started the driver sees why on its error output.
    const auto why = h->answer.rfind("error: ");
    if (why != std::string::npos) std::fprintf(stderr, "adc-card-driverd: %s", h->answer.c_str() + why);
    fuse_reply_err(req, EINVAL);
}

void Ioctl(fuse_req_t req, fuse_ino_t ino, unsigned int cmd, void*, fuse_file_info* fi, unsigned flags,
           const void* in_buf, size_t in_bufsz, size_t out_bufsz)
{
    Server& s = Of(req);
    if (ino != kDeviceIno || (flags & FUSE_IOCTL_DIR) || cmd != ADC_IOCTL_CONTROL) {
        fuse_reply_err(req, ENOTTY);
        return;
    }
    if (in_bufsz != sizeof(adc_control_request) || out_bufsz != sizeof(adc_control_request)) {
        fuse_reply_err(req, EINVAL);
        return;
    }
    if (s.core->TakeStall()) {
        Hold(s, req);
        return;
    }
    adc_control_request request;
    std::memcpy(&request, in_buf, sizeof request);
    const int err = s.core->Control(*reinterpret_cast<DriverCore::Opening*>(fi->fh), request);
    if (err != 0) {
        fuse_reply_err(req, err);
        return;
    }
    fuse_reply_ioctl(req, 0, &request, sizeof request);
}

void ReplyText(fuse_req_t req, const std::string& text, size_t size)
{
    if (size == 0)
        fuse_reply_xattr(req, text.size());
    else if (size < text.size())
        fuse_reply_err(req, ERANGE);
    else
        fuse_reply_buf(req, text.data(), text.size());
}

// The card's holder, for a program whose open failed as busy and that wants to
// tell its user who has the card; the driver's own process, on every file, for
// whoever wants to know what serves the folder.
void Getxattr(fuse_req_t req, fuse_ino_t ino, const char* name, size_t size)
{
    struct stat st;
    if (!Attr(Of(req), ino, st)) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    if (std::strcmp(name, ADC_DRIVER_ATTRIBUTE) == 0) return ReplyText(req, std::to_string(::getpid()), size);
    const long long holder = Of(req).core->Holder();
    if (ino != kDeviceIno || std::strcmp(name, ADC_HOLDER_ATTRIBUTE) != 0 || holder == 0) {
        fuse_reply_err(req, ENODATA);
        return;
    }
    ReplyText(req, std::to_string(holder), size);
}

void Init(void* userdata, fuse_conn_info*)
{
    auto& s = *static_cast<Server*>(userdata);
    std::printf("adc-card-driverd: serving %s/%s/%s\n", s.options->root.c_str(), ADC_INTERFACE_DIR,
                kDeviceName);
    std::fflush(stdout);
    if (s.options->readyFd >= 0) {
        static const char ready[] = "ready\n";
        ssize_t n;
        do {
            n = ::write(s.options->readyFd, ready, sizeof ready - 1);
        } while (n < 0 && errno == EINTR);
        ::close(s.options->readyFd);
    }
}

// The kernel asks for an interrupted request's answer with a request of its own,
// which libfuse takes in and marks the interrupted one with. Answering is left to
// here, after each request: an interrupt can also be marked while the request it
// names is still being handled.
void AnswerInterrupted(Server& s)
{
    for (auto h = s.held.begin(); h != s.held.end();) {
        if (fuse_req_interrupted(h->req)) {
            fuse_reply_err(h->req, EINTR);
            h = s.held.erase(h);
        } else {
            ++h;
        }
    }
}

}  // namespace

struct CardFilesystem::Session {
    Server server;
    fuse_session* se = nullptr;
    bool mounted = false;
};

CardFilesystem::CardFilesystem(DriverCore& core, const CardFilesystemOptions& options)
    : session_(new Session{{&core, &options, {}, {}, {}, {}, {}}})
{
    ::clock_gettime(CLOCK_REALTIME, &session_->server.started);
}

CardFilesystem::~CardFilesystem()
{
    Unmount();
    if (session_->se) {
        fuse_remove_signal_handlers(session_->se);
        fuse_session_destroy(session_->se);
    }
}

ServeResult CardFilesystem::Mount(std::string& error)
{
    const CardFilesystemOptions& options = *session_->server.options;
    // Found out only once the card is served, a descriptor nobody can write to
    // would leave whoever waits for "ready" waiting for ever.
    if (options.readyFd >= 0) {
        const int flags = ::fcntl(options.readyFd, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
            error = "--ready-fd " + std::to_string(options.readyFd) + " is not a descriptor open for writing";
            return ServeResult::SetupFailed;
        }
    }
    fuse_lowlevel_ops ops{};
    ops.init = Init;
    ops.lookup = Lookup;
    ops.getattr = Getattr;
    ops.setattr = Setattr;
    ops.readdir = Readdir;
    ops.open = Open;
    ops.release = Release;
    ops.read = Read;
    ops.write = Write;
    ops.ioctl = Ioctl;
    ops.getxattr = Getxattr;

    std::string mountOptions = "auto_unmount,default_permissions,fsname=adc-card-driverd,subtype=adc-card";
    if (options.allowOther) mountOptions += ",allow_other";
    std::vector<std::string> argv = {"adc-card-driverd", "-o", mountOptions};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    fuse_args fargs = FUSE_ARGS_INIT(static_cast<int>(args.size()), args.data());

    fuse_session* se = fuse_session_new(&fargs, &ops, sizeof ops, &session_->server);
    fuse_opt_free_args(&fargs);
    if (!se) {
        error = "cannot set up the FUSE session";
        return ServeResult::SetupFailed;
    }
    // libfuse leaves a signal alone that the driver was started ignoring, as a
    // shell's background job ignores SIGINT; the two stop signals must stop it.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (fuse_set_signal_handlers(se) != 0) {
        fuse_session_destroy(se);
        error = "cannot install the signal handlers";
        return ServeResult::SetupFailed;
    }
    session_->se = se;
    if (fuse_session_mount(se, options.root.c_str()) != 0) {
        error = "cannot mount a FUSE filesystem at " + options.root +
                (::access("/dev/fuse", R_OK | W_OK) != 0 ? " (no usable /dev/fuse)" : "");
        return ServeResult::MountFailed;
    }
    session_->mounted = true;
    return ServeResult::Served;
}

void CardFilesystem::Serve()
{
    fuse_session* se = session_->se;
    if (!se || !session_->mounted) return;
    Server& s = session_->server;
    fuse_buf buf{};
    while (!fuse_session_exited(se)) {
        const int n = fuse_session_receive_buf(se, &buf);
        if (n == -EINTR) continue;
        if (n <= 0) break;
        fuse_session_process_buf(se, &buf);
        if (s.options->answerInterrupts && !s.held.empty()) AnswerInterrupted(s);
    }
    std::free(buf.mem);
}

void CardFilesystem::Unmount()
{
    if (!session_->mounted) return;
    Server& s = session_->server;
    // Held requests are answered before the connection goes, so no client is left
    // waiting for a driver that has stopped.
    for (const auto& h : s.held) fuse_reply_err(h.req, EIO);
    s.held.clear();
    for (ControlHandle* h : s.controls) delete h;
    s.controls.clear();
    for (DriverCore::Opening* o : s.devices) delete o;
    s.devices.clear();
    fuse_session_unmount(session_->se);
    session_->mounted = false;
}

}  // namespace adccard
