// yc command line: "yc -o progs.dat file.yc..." compiles the files in order
// into one program file; "yc --dump progs.dat" lists a program file;
// "yc --builtins" prints the engine's builtins as a program declares them.
#include "server/pr_builtin_catalog.h"
#include "yc/yc.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Binary mode keeps the bytes as stored, since program files come through here as well as sources.
// An empty file still counts as read: the copy then sets a failure flag only on `ss`, while the
// result looks at `in`, so the caller gets true and an empty string.
bool ReadFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return !in.bad();
}

// Returns 2, so a wrong command line can be told from a failed read, compile or write, which exit
// with 1.
int Usage() {
    std::fprintf(stderr, "usage: yc -o OUTPUT FILE.yc...\n       yc --dump PROGRAM\n       yc --builtins\n");
    return 2;
}

// One table row per builtin (or run of builtins that share a declaration).
void PrintBuiltins() {
    std::printf("| # | declaration | what it does |\n|---|---|---|\n");
    for (const builtin_catalog::Entry& e : builtin_catalog::kEntries) {
        if (e.first == e.last)
            std::printf("| %d | `%s = #%d;` | %s |\n", e.first, e.prototype, e.first, e.effect);
        else
            std::printf("| %d-%d | `%s = #%d;` (any of the numbers) | %s |\n", e.first, e.last, e.prototype, e.first,
                        e.effect);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--builtins") {
        PrintBuiltins();
        return 0;
    }
    // A damaged program still exits with 0, because its problems are part of the listing; only an
    // unreadable file is an error here.
    if (args.size() == 2 && args[0] == "--dump") {
        std::string bytes;
        if (!ReadFile(args[1], bytes)) {
            std::fprintf(stderr, "yc: cannot read %s\n", args[1].c_str());
            return 1;
        }
        std::string text = yc::dump(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    std::string output;
    std::vector<yc::Source> sources;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o") {
            if (i + 1 >= args.size()) return Usage();
            // Takes the next argument whatever it looks like and steps over it, so it isn't read
            // as a source. A repeated -o replaces the earlier output name.
            output = args[++i];
        } else if (!args[i].empty() && args[i][0] == '-') {
            return Usage();
        } else {
            yc::Source s;
            s.name = args[i];
            if (!ReadFile(args[i], s.text)) {
                std::fprintf(stderr, "yc: cannot read %s\n", args[i].c_str());
                return 1;
            }
            // Command-line order is kept because later texts see the declarations of earlier ones.
            sources.push_back(std::move(s));
        }
    }
    if (output.empty() || sources.empty()) return Usage();
    yc::CompileResult r = yc::compile(sources);
    if (!r.ok) {
        std::fputs(r.errors.c_str(), stderr);
        return 1;
    }
    // Opened only after a successful compile, since opening truncates: source errors leave an
    // existing output file as it was.
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(r.bytes.data()), std::streamsize(r.bytes.size()));
    // Closing flushes the buffered bytes, so a failure at that point still shows in the stream
    // state tested next.
    out.close();
    if (!out) {
        std::fprintf(stderr, "yc: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
