// Platform text console on POSIX standard input and output. Input is polled
// with a zero timeout, so a frame never waits for the keyboard.
#include "platform/console.h"
#include "platform/bridge_console.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

static bool con_raw;
static termios con_saved;
static bool con_eof;
static unsigned char con_buf[256];
static int con_len;
static int con_pos;

static void RestoreTerminal() {
    if (con_raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &con_saved);
        con_raw = false;
    }
}

// A signal that ends the program must not leave the terminal without echo.
static void RestoreOnSignal(int sig) {
    if (con_raw) tcsetattr(STDIN_FILENO, TCSANOW, &con_saved);
    signal(sig, SIG_DFL);
    raise(sig);
}

void Plat_ConsoleOpen() {
    if (con_raw || !isatty(STDIN_FILENO)) return;
    if (tcgetattr(STDIN_FILENO, &con_saved) != 0) return;
    termios t = con_saved;
    t.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0) return;
    con_raw = true;
    static bool registered;
    if (!registered) {
        registered = true;
        atexit(RestoreTerminal);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(sig, RestoreOnSignal);
    }
}

void Plat_ConsoleClose() { RestoreTerminal(); }

int Plat_ConsoleReadChar() {
    // A parent driving us through the console bridge types ahead of standard input.
    int typed = Plat_BridgeConsoleInput();
    if (typed >= 0) return typed;
    if (con_pos < con_len) {
        unsigned char c = con_buf[con_pos++];
        if (c == '\n') return '\r';
        if (c == 127 || (con_raw && c == con_saved.c_cc[VERASE])) return 8;
        return c;
    }
    if (con_eof) return PLAT_CONSOLE_EOF;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return PLAT_CONSOLE_NONE;
    if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) return PLAT_CONSOLE_NONE;
    ssize_t n = read(STDIN_FILENO, con_buf, sizeof con_buf);
    if (n <= 0) {
        // A read error is treated like the end of input: the console stays quiet.
        con_eof = true;
        return PLAT_CONSOLE_EOF;
    }
    con_len = (int)n;
    con_pos = 0;
    return Plat_ConsoleReadChar();
}

void Plat_ConsoleWrite(const char* text, size_t length) {
    fwrite(text, 1, length, stdout);
    fflush(stdout);
    Plat_BridgeConsoleOutput(text, length);
}
