/*
 * Puts data on the X clipboard, either by handing it to xclip or by owning the selection and
 * answering paste requests from a background thread. An offer is left under a mutex and the thread
 * is woken through a pipe; it fetches a server time, takes the selection with it and reports back
 * to the waiting caller. From then on it serves the bytes, in parts when they are large. Small
 * texts go to ImGui's clipboard instead, as do large ones the owner couldn't take.
 */
#include "platform/clipboard.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <imgui.h>

#include "platform/child.h"
#include "platform/x_errors.h"
#include "strutil.h"
// Last: Xlib's macros would rename parts of the standard headers.
#include "glfw_x11.h"
#include <X11/Xatom.h>

namespace platform {

// Blocks until xclip itself has exited. A program that can't be started gives the system's
// message, such as "xclip: No such file or directory"; one that fails gives its own trimmed error
// output.
std::expected<void, std::string> xclip(std::string_view selection, std::string_view type, std::string_view bytes) {
    child::Command c{.argv = {"xclip", "-selection", std::string(selection), "-t", std::string(type)}};
    c.input = std::string(bytes);
    c.out = child::Stream::null;
    // xclip reads its input, then leaves a child behind to serve the
    // clipboard and exits; that child may keep the error pipe open, so only
    // what is there once it exited is read.
    c.linger = std::chrono::milliseconds(0);
    auto ran = child::run(c);
    if (!ran) return std::unexpected("xclip: " + ran.error().message());
    if (ran->ok()) return {};
    std::string why(strutil::trim(ran->err));
    if (why.empty()) why = "xclip failed";
    return std::unexpected(why);
}

namespace {

// The CLIPBOARD's owner: a connection and a window of its own, served by a
// thread of its own, so the window's event loop (which answers only its own
// text) is not involved and a paste into the program itself is answered
// too.
class Owner {
public:
    static Owner& get() {
        static Owner o;
        return o;
    }

    // Its thread connects to the X server on its own; only the first offer
    // waits for that.
    void start() {
        std::lock_guard lock(m_);
        start_locked();
    }

    // Numbers each offer and waits until the thread has answered that number or a later one. If
    // offers 4 and 5 both arrive before the thread wakes, only 5 is taken and its answer releases
    // both callers. Giving up after three seconds doesn't withdraw the offer.
    std::expected<void, std::string> offer(std::vector<ClipOffer> offers) {
        std::unique_lock lock(m_);
        start_locked();
        if (failed_) return std::unexpected(*failed_);
        next_ = std::move(offers);
        const std::uint64_t asked = ++asked_;
        char b = 1;
        (void)!::write(wake_[1], &b, 1);
        // The thread answers at once unless the X server is stuck.
        if (!cv_.wait_for(lock, std::chrono::seconds(3), [&] { return answered_ >= asked || failed_; }))
            return std::unexpected(std::string("the X server did not answer"));
        if (failed_) return std::unexpected(*failed_);
        return answer_;
    }

    ~Owner() {
        {
            std::lock_guard lock(m_);
            // Set under the lock, which is released before the join because the thread needs it to
            // see the flag. The byte written next gets the thread out of its endless poll.
            stop_ = true;
        }
        if (thread_.joinable()) {
            char b = 1;
            (void)!::write(wake_[1], &b, 1);
            thread_.join();
        }
    }

private:
    // The caller holds m_. started_ is set whatever the outcome, so a failure is not retried:
    // failed_ stays and every later offer returns it.
    void start_locked() {
        if (started_) return;
        started_ = true;
        if (auto why = x11_library_error(); !why.empty()) failed_ = why;
        else if (::pipe(wake_) != 0) failed_ = "no pipe for the clipboard";
        else thread_ = std::thread([this] { run(); });
    }

    struct Served {
        Atom target;
        std::shared_ptr<const std::string> bytes;
    };
    // An answer too large for one request, sent in parts as the requestor
    // deletes each one.
    struct Transfer {
        Window window;
        Atom property, type;
        std::shared_ptr<const std::string> bytes;
        std::size_t offset = 0;
    };

    void fail(std::string why) {
        std::lock_guard lock(m_);
        failed_ = std::move(why);
        cv_.notify_all();
    }

    void run() {
        // A connection used by this thread alone, so its Xlib calls need no locking against the
        // window's.
        Display* d = XOpenDisplay(nullptr);
        if (!d) return fail("no X display to hold the clipboard");
        // A requestor wiped out mid-answer gives BadWindow; Xlib's own
        // handler would end the program for it.
        log_x_errors();
        dpy_ = d;
        win_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(d, win_, PropertyChangeMask);
        clipboard_ = XInternAtom(d, "CLIPBOARD", False);
        targets_ = XInternAtom(d, "TARGETS", False);
        timestamp_ = XInternAtom(d, "TIMESTAMP", False);
        incr_ = XInternAtom(d, "INCR", False);
        text_ = XInternAtom(d, "TEXT", False);
        utf8_ = XInternAtom(d, "UTF8_STRING", False);
        stamp_ = XInternAtom(d, "QUILVANE_CLIPBOARD_TIME", False);
        // Request sizes come in units of 4 bytes, and 0 means the server has no extended requests.
        // A maximum of 65535 gives 262140 - 1024 = 261116 bytes a part, the 1024 leaving room for
        // the request's header; larger maximums are capped at 262144.
        long most = XExtendedMaxRequestSize(d);
        if (most == 0) most = XMaxRequestSize(d);
        chunk_ = (std::min<std::size_t>)(static_cast<std::size_t>(most) * 4 - 1024, 256 * 1024);
        XFlush(d);
        for (;;) {
            // Xlib may already have read events from the socket into its own queue, where poll
            // can't see them, so the queue is emptied before each wait.
            while (XPending(d)) {
                XEvent ev;
                XNextEvent(d, &ev);
                handle(ev);
            }
            pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents & POLLIN) {
                // The bytes carry no meaning and one read may swallow several wake-ups; what to do
                // is read from stop_ and next_.
                char buf[64];
                (void)!::read(wake_[0], buf, sizeof buf);
                std::unique_lock lock(m_);
                if (stop_) break;
                if (next_) {
                    pending_ = std::move(*next_);
                    next_.reset();
                    // The newest number, matching the newest offer, since next_ keeps only the
                    // last one. It is noted under the lock, before another caller can raise
                    // asked_.
                    pending_asked_ = asked_;
                    lock.unlock();
                    // Owning needs a real server time: an empty append to a
                    // property of our window brings one back.
                    XChangeProperty(d, win_, stamp_, XA_STRING, 8, PropModeAppend, nullptr, 0);
                    XFlush(d);
                }
            }
        }
        XDestroyWindow(d, win_);
        XCloseDisplay(d);
    }

    void handle(XEvent& ev) {
        switch (ev.type) {
            case PropertyNotify:
                // The event from the empty append carries the server time that take needs. Other
                // deletions come from requestors asking for their next part; the new values step
                // writes are ignored here.
                if (ev.xproperty.window == win_ && ev.xproperty.atom == stamp_) take(ev.xproperty.time);
                else if (ev.xproperty.state == PropertyDelete) step(ev.xproperty.window, ev.xproperty.atom);
                break;
            case SelectionClear:
                // Transfers under way go on, as each holds its own share of the bytes.
                if (ev.xselectionclear.selection == clipboard_) served_.clear();
                break;
            case SelectionRequest: answer(ev.xselectionrequest); break;
            default: break;
        }
    }

    void take(Time time) {
        // Two offers close together cause two appends but leave one pending offer: the first event
        // takes it and the second finds nothing.
        if (!pending_) return;
        std::vector<Served> served;
        for (auto& o : *pending_) {
            // A form without bytes is left out, so its target is simply not offered.
            if (!o.bytes) continue;
            served.push_back({XInternAtom(dpy_, o.target.c_str(), False), std::move(o.bytes)});
        }
        pending_.reset();
        XSetSelectionOwner(dpy_, clipboard_, win_, time);
        // XSetSelectionOwner reports nothing, and the server ignores a time older than the last
        // change of owner, so the result has to be asked for. If it was refused, served_ stays as
        // it was.
        const bool ours = XGetSelectionOwner(dpy_, clipboard_) == win_;
        // What was served before goes once the window's thread is answered:
        // freeing a large text takes a while.
        std::vector<Served> before;
        if (ours) {
            before = std::exchange(served_, std::move(served));
            owned_at_ = time;
        }
        {
            std::lock_guard lock(m_);
            answered_ = pending_asked_;
            answer_ = ours ? std::expected<void, std::string>{}
                           : std::unexpected(std::string("another program kept the clipboard"));
            cv_.notify_all();
        }
    }

    const Served* find(Atom target) const {
        // TEXT leaves the encoding to the owner, so it is answered with the UTF-8 form.
        if (target == text_) target = utf8_;
        for (auto& s : served_)
            if (s.target == target) return &s;
        return nullptr;
    }

    void answer(const XSelectionRequestEvent& req) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = req.display;
        reply.requestor = req.requestor;
        reply.selection = req.selection;
        reply.target = req.target;
        reply.time = req.time;
        // None tells the requestor it was refused. It is replaced only in the branches that have
        // written the property, and the event goes out after that write, so the data is there when
        // the requestor looks.
        reply.property = None;
        // Clients from before properties were named use the target's atom.
        const Atom prop = req.property != None ? req.property : req.target;
        // A request from before we owned the selection is not ours to answer: with owned_at_ at
        // 5000, time 4990 is refused, while CurrentTime is accepted.
        const bool current = req.selection == clipboard_ && !served_.empty() &&
                             (req.time == CurrentTime || req.time >= owned_at_);
        if (current && req.target == targets_) {
            // Xlib takes format 32 data as an array of long, even where long has 64 bits, so the
            // atoms can't be passed as 32-bit integers.
            std::vector<long> atoms = {static_cast<long>(targets_), static_cast<long>(timestamp_)};
            for (auto& s : served_) atoms.push_back(static_cast<long>(s.target));
            if (find(utf8_)) atoms.push_back(static_cast<long>(text_));
            XChangeProperty(dpy_, req.requestor, prop, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
            reply.property = prop;
        } else if (current && req.target == timestamp_) {
            long t = static_cast<long>(owned_at_);
            XChangeProperty(dpy_, req.requestor, prop, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&t), 1);
            reply.property = prop;
        } else if (const Served* s = current ? find(req.target) : nullptr) {
            const Atom type = req.target == text_ ? utf8_ : s->target;
            if (s->bytes->size() <= chunk_) {
                XChangeProperty(dpy_, req.requestor, prop, type, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(s->bytes->data()),
                                static_cast<int>(s->bytes->size()));
            } else {
                // Selected before the INCR property is announced, or the requestor's first
                // deletion, which asks for the first part, could be missed.
                XSelectInput(dpy_, req.requestor, PropertyChangeMask);
                long size = static_cast<long>(s->bytes->size());
                XChangeProperty(dpy_, req.requestor, prop, incr_, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&size), 1);
                // Sharing the bytes keeps them alive for this transfer even when a newer offer
                // replaces served_.
                transfers_.push_back({req.requestor, prop, type, s->bytes});
            }
            reply.property = prop;
        }
        XSendEvent(dpy_, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(dpy_);
    }

    // The requestor took a part (deleted the property): the next one, and
    // an empty part at the end.
    void step(Window w, Atom property) {
        for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
            if (it->window != w || it->property != property) continue;
            // With parts of 262144 bytes, a text of 600000 goes out as 262144, 262144 and 75712.
            // The deletion after that gives n = 0, and the empty property written then marks the
            // end.
            const std::size_t n = (std::min)(chunk_, it->bytes->size() - it->offset);
            XChangeProperty(dpy_, w, property, it->type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(it->bytes->data() + it->offset),
                            static_cast<int>(n));
            it->offset += n;
            if (n == 0) {
                // Invalidates the iterator, so nothing may use it afterwards and the function
                // returns without going on with the loop.
                transfers_.erase(it);
                XSelectInput(dpy_, w, NoEventMask);
            }
            XFlush(dpy_);
            return;
        }
    }

    // Guards what callers and the thread share: the two flags, failed_, next_, the counters and
    // answer_. cv_ is notified when an answer or a failure is in.
    std::mutex m_;
    std::condition_variable cv_;
    std::thread thread_;
    int wake_[2] = {-1, -1};
    bool started_ = false, stop_ = false;
    std::optional<std::string> failed_;
    std::optional<std::vector<ClipOffer>> next_;
    std::uint64_t asked_ = 0, answered_ = 0;
    std::expected<void, std::string> answer_;

    // The thread's own.
    Display* dpy_ = nullptr;
    Window win_ = 0;
    Atom clipboard_ = 0, targets_ = 0, timestamp_ = 0, incr_ = 0, text_ = 0, utf8_ = 0, stamp_ = 0;
    std::size_t chunk_ = 0;
    // The offer between leaving next_ and the arrival of the server time.
    std::optional<std::vector<ClipOffer>> pending_;
    std::uint64_t pending_asked_ = 0;
    std::vector<Served> served_;
    Time owned_at_ = 0;
    std::vector<Transfer> transfers_;
};

}  // namespace

// Returns without waiting for the connection; if that fails, the next offer reports it.
void prepare_clipboard() { Owner::get().start(); }

std::expected<void, std::string> own_clipboard(std::vector<ClipOffer> offers) {
    return Owner::get().offer(std::move(offers));
}

std::expected<void, std::string> copy_html(std::shared_ptr<const std::string> html,
                                           std::shared_ptr<const std::string> text) {
    // The three plain forms share one string, so offering more targets costs no further copy of
    // the text.
    return own_clipboard({{"text/html", std::move(html)},
                          {"UTF8_STRING", text},
                          {"text/plain;charset=utf-8", text},
                          {"text/plain", text}});
}

std::expected<void, std::string> copy_text(std::shared_ptr<const std::string> text) {
    return own_clipboard({{"UTF8_STRING", text}, {"text/plain;charset=utf-8", text}, {"text/plain", text}});
}

void set_clipboard_text(std::shared_ptr<const std::string> text) {
    if (!text) return;
    // A successful copy_text ends here; when it fails, the text falls through to ImGui, which
    // needs a current context and reads only up to the first null character.
    if (text->size() >= kOwnedTextBytes && copy_text(text)) return;
    if (ImGui::GetCurrentContext()) ImGui::SetClipboardText(text->c_str());
}

void set_clipboard_text(std::string text) {
    // A text of 65536 bytes is moved into a shared string and handed to the other overload, while
    // one of 65535 goes straight to ImGui.
    if (text.size() >= kOwnedTextBytes) return set_clipboard_text(std::make_shared<const std::string>(std::move(text)));
    if (ImGui::GetCurrentContext()) ImGui::SetClipboardText(text.c_str());
}

}  // namespace platform
