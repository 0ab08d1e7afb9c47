// Tokens of the game-logic language, cut from one source text with the line
// of each; used only by the compiler.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace yc {

enum class Tok {
    End, Ident, Number, String, Vector,
    LParen, RParen, LBrace, RBrace, LBracket, RBracket, Comma, Semi, Dot, Hash, Ellipsis,
    Assign, Eq, Ne, Lt, Le, Gt, Ge, Plus, Minus, Star, Slash, Not, AndAnd, OrOr, Amp, Pipe,
};

struct Token {
    Tok kind = Tok::End;
    int file = 0;
    int line = 0;
    std::string text;      // identifier name or string contents (escapes resolved)
    float num = 0.0f;      // number
    float vec[3] = {0, 0, 0};
};

// A fault with its place; the compiler turns it into "file:line: error: ...".
struct CompileError : std::runtime_error {
    int file, line;
    CompileError(int f, int l, const std::string& msg) : std::runtime_error(msg), file(f), line(l) {}
};

// Cuts the whole text into tokens, ending with one Tok::End.
std::vector<Token> Lex(const std::string& text, int file);

const char* TokName(Tok t);

}  // namespace yc
