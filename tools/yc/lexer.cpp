// The lexer: identifiers, numbers, "strings", 'x y z' vector literals,
// operators, and // and /* */ comments, with line numbers for messages.
#include "lexer.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace yc {

// Gives the wording for a token kind in messages: fixed symbols come back in quotes, while kinds
// whose text varies, such as names and numbers, get a plain word.
const char* TokName(Tok t) {
    switch (t) {
    case Tok::End: return "end of file";
    case Tok::Ident: return "name";
    case Tok::Number: return "number";
    case Tok::String: return "string";
    case Tok::Vector: return "vector";
    case Tok::LParen: return "'('";
    case Tok::RParen: return "')'";
    case Tok::LBrace: return "'{'";
    case Tok::RBrace: return "'}'";
    case Tok::LBracket: return "'['";
    case Tok::RBracket: return "']'";
    case Tok::Comma: return "','";
    case Tok::Semi: return "';'";
    case Tok::Dot: return "'.'";
    case Tok::Hash: return "'#'";
    case Tok::Ellipsis: return "'...'";
    case Tok::Assign: return "'='";
    case Tok::Eq: return "'=='";
    case Tok::Ne: return "'!='";
    case Tok::Lt: return "'<'";
    case Tok::Le: return "'<='";
    case Tok::Gt: return "'>'";
    case Tok::Ge: return "'>='";
    case Tok::Plus: return "'+'";
    case Tok::Minus: return "'-'";
    case Tok::Star: return "'*'";
    case Tok::Slash: return "'/'";
    case Tok::Not: return "'!'";
    case Tok::AndAnd: return "'&&'";
    case Tok::OrOr: return "'||'";
    case Tok::Amp: return "'&'";
    case Tok::Pipe: return "'|'";
    }
    // Reached only by a value outside the cases above, so a kind added without its own case shows
    // up as "?".
    return "?";
}

namespace {

// The cast matters because std::isalpha and std::isalnum are undefined for negative values other
// than EOF, which bytes from 0x80 up become where char is signed.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of a decimal number (digits, one '.', optional exponent) at p, 0 if none.
size_t NumberLength(const std::string& s, size_t p) {
    size_t i = p;
    // Set by a digit on either side of the dot, so "5." and ".5" both have length 2, while a lone
    // "." gives 0 and is left for Lex to read as an operator.
    bool digits = false;
    while (i < s.size() && IsDigit(s[i])) { ++i; digits = true; }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(s[i])) { ++i; digits = true; }
    }
    if (!digits) return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        // j looks ahead without committing: i moves only once a digit follows the optional sign.
        // "1e5" has length 3, but "2e+" has length 1 because its exponent is incomplete.
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && IsDigit(s[j])) {
            while (j < s.size() && IsDigit(s[j])) ++j;
            i = j;
        }
    }
    return i - p;
}

}  // namespace

// Turns the whole text into tokens, the last one marking the end of input. The first error throws
// CompileError, so no partial list is returned.
std::vector<Token> Lex(const std::string& s, int file) {
    std::vector<Token> out;
    int line = 1;
    size_t i = 0;
    // Captures line by reference, so a message carries the line reached when it is called. It
    // always throws, and the code after each call relies on that.
    auto fail = [&](const std::string& msg) { throw CompileError(file, line, msg); };
    while (true) {
        // Blanks and comments.
        while (i < s.size()) {
            char c = s[i];
            if (c == '\n') { ++line; ++i; }
            else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') ++i;
            else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
                while (i < s.size() && s[i] != '\n') ++i;
            } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
                // Kept because line moves on while the comment is skipped; an unterminated comment
                // is reported where it opens, not at the end of the text.
                int start = line;
                i += 2;
                while (i + 1 < s.size() && !(s[i] == '*' && s[i + 1] == '/')) {
                    if (s[i] == '\n') ++line;
                    ++i;
                }
                if (i + 1 >= s.size()) throw CompileError(file, start, "unterminated comment");
                i += 2;
            } else break;
        }
        Token t;
        t.file = file;
        // Taken after blanks and comments are skipped, so it is the line the token itself starts
        // on.
        t.line = line;
        if (i >= s.size()) {
            // The kind is not set here, so the end token keeps whatever kind a new Token starts
            // with.
            out.push_back(t);
            return out;
        }
        char c = s[i];
        if (IsIdentStart(c)) {
            size_t j = i;
            while (j < s.size() && IsIdentChar(s[j])) ++j;
            t.kind = Tok::Ident;
            t.text = s.substr(i, j - i);
            i = j;
        } else if (size_t n = NumberLength(s, i)) {
            t.kind = Tok::Number;
            // Converts only the n characters measured above. strtof by itself accepts more, such
            // as hexadecimal; here "0x10" is measured as "0" and then refused by the check below.
            t.num = std::strtof(s.substr(i, n).c_str(), nullptr);
            // A number may not run straight into a name: "12ab" fails with "bad number '12a'"
            // instead of becoming two tokens.
            if (i + n < s.size() && IsIdentChar(s[i + n])) fail("bad number '" + s.substr(i, n + 1) + "'");
            i += n;
        } else if (c == '"') {
            ++i;
            t.kind = Tok::String;
            while (true) {
                // A string can't span lines, which is also why this loop never has to advance
                // line.
                if (i >= s.size() || s[i] == '\n') fail("unterminated string");
                char d = s[i++];
                if (d == '"') break;
                if (d == '\\') {
                    // The backslash may have been the last character, so the bound is tested again
                    // before reading the escape.
                    if (i >= s.size()) fail("unterminated string");
                    char e = s[i++];
                    switch (e) {
                    case 'n': t.text += '\n'; break;
                    case 't': t.text += '\t'; break;
                    case '"': t.text += '"'; break;
                    case '\\': t.text += '\\'; break;
                    default: fail(std::string("unknown escape '\\") + e + "' in string");
                    }
                } else {
                    t.text += d;
                }
            }
        } else if (c == '\'') {
            // 'x y z': three numbers, each with an optional sign.
            ++i;
            t.kind = Tok::Vector;
            for (int k = 0; k < 3; ++k) {
                while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
                bool neg = false;
                // NumberLength takes no sign, so it is consumed here, and it must touch its
                // number: '- 1 2 3' is refused. Outside vector literals a minus is a token of its
                // own.
                if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
                // Blanks between the parts are optional, since each number ends where NumberLength
                // stops: '1-2+3' gives 1, -2, 3.
                size_t n = NumberLength(s, i);
                if (n == 0) fail("vector literal needs three numbers, as in '1 2 3'");
                float v = std::strtof(s.substr(i, n).c_str(), nullptr);
                t.vec[k] = neg ? -v : v;
                i += n;
            }
            while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
            // Also catches a fourth number, as anything but the closing quote after the third is
            // an error.
            if (i >= s.size() || s[i] != '\'') fail("vector literal needs three numbers, as in '1 2 3'");
            ++i;
        } else {
            // Peeks at the next character within bounds, letting the cases below prefer the longer
            // operator: "<=" is one token, not "<" and "=".
            auto two = [&](char second) { return i + 1 < s.size() && s[i + 1] == second; };
            size_t len = 1;
            switch (c) {
            case '(': t.kind = Tok::LParen; break;
            case ')': t.kind = Tok::RParen; break;
            case '{': t.kind = Tok::LBrace; break;
            case '}': t.kind = Tok::RBrace; break;
            case '[': t.kind = Tok::LBracket; break;
            case ']': t.kind = Tok::RBracket; break;
            case ',': t.kind = Tok::Comma; break;
            case ';': t.kind = Tok::Semi; break;
            case '#': t.kind = Tok::Hash; break;
            case '+': t.kind = Tok::Plus; break;
            case '-': t.kind = Tok::Minus; break;
            case '*': t.kind = Tok::Star; break;
            // Comments were skipped earlier, so a slash that gets here is a plain operator.
            case '/': t.kind = Tok::Slash; break;
            case '.':
                // Needs all three dots; ".." alone becomes two Dot tokens.
                if (two('.') && i + 2 < s.size() && s[i + 2] == '.') { t.kind = Tok::Ellipsis; len = 3; }
                else t.kind = Tok::Dot;
                break;
            case '=': if (two('=')) { t.kind = Tok::Eq; len = 2; } else t.kind = Tok::Assign; break;
            case '!': if (two('=')) { t.kind = Tok::Ne; len = 2; } else t.kind = Tok::Not; break;
            case '<': if (two('=')) { t.kind = Tok::Le; len = 2; } else t.kind = Tok::Lt; break;
            case '>': if (two('=')) { t.kind = Tok::Ge; len = 2; } else t.kind = Tok::Gt; break;
            case '&': if (two('&')) { t.kind = Tok::AndAnd; len = 2; } else t.kind = Tok::Amp; break;
            case '|': if (two('|')) { t.kind = Tok::OrOr; len = 2; } else t.kind = Tok::Pipe; break;
            default: {
                char buf[64];
                unsigned char u = static_cast<unsigned char>(c);
                // Visible ASCII is shown as itself and other bytes in hex. Using the unsigned
                // value keeps that to two digits, such as 0xc3.
                if (u >= 33 && u < 127) std::snprintf(buf, sizeof buf, "unexpected character '%c'", c);
                else std::snprintf(buf, sizeof buf, "unexpected byte 0x%02x", u);
                fail(buf);
            }
            }
            i += len;
        }
        out.push_back(std::move(t));
    }
}

}  // namespace yc
