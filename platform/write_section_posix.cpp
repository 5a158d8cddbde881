#include "platform/write_section.hpp"

#include <csignal>
#include <initializer_list>

namespace platform {
namespace {

// The programs write their files from one thread: the mask from before the
// outermost section is kept here and put back when it closes.
int depth = 0;
sigset_t before;

}  // namespace

WriteSection::WriteSection() {
    if (depth++ > 0) return;
    sigset_t held;
    sigemptyset(&held);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, &before);
}

WriteSection::~WriteSection() {
    // A signal that came meanwhile is delivered here.
    if (--depth == 0) sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace platform
