// A recorder of the status bar's and the screen pictures' 2D draws and sounds: every picture,
// character, text, fill and sound start with its position, pictures named by the wad lump or
// cache path they came from.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "client/sbar.h"
#include "render/draw.h"
#include "sound/sound.h"

namespace draw_recorder {

struct Draw {
    std::string what;  // picture name, "char:<n>", "text:<text>", "fill:<colour>:<w>x<h>"
    int x, y;
    float alpha = -1;  // -1 for opaque pictures
    bool operator==(const Draw& o) const { return what == o.what && x == o.x && y == o.y; }
};

inline std::vector<Draw>& Draws() {
    static std::vector<Draw> d;
    return d;
}

struct Sound {
    int entnum, channel;
    float volume, attenuation;
};
inline std::vector<Sound>& Sounds() {
    static std::vector<Sound> s;
    return s;
}

inline std::map<const PicHeader*, std::string>& Names() {
    static std::map<const PicHeader*, std::string> n;
    return n;
}

inline std::string NameOf(const PicHeader* pic) {
    auto it = Names().find(pic);
    if (it != Names().end()) return it->second;
    char text[32];
    std::snprintf(text, sizeof text, "pic:%p", static_cast<const void*>(pic));
    return text;
}

inline void Pic(int x, int y, const PicHeader* pic) { Draws().push_back({NameOf(pic), x, y, -1}); }
inline void PicAlpha(int x, int y, const PicHeader* pic, float alpha) { Draws().push_back({NameOf(pic), x, y, alpha}); }
inline void Char(int x, int y, int ch) { Draws().push_back({"char:" + std::to_string(ch), x, y, -1}); }
inline void Text(int x, int y, const char* text, int) { Draws().push_back({std::string("text:") + text, x, y, -1}); }
inline void Fill(int x, int y, int w, int h, int color) {
    Draws().push_back({"fill:" + std::to_string(color) + ":" + std::to_string(w) + "x" + std::to_string(h), x, y, -1});
}
inline void PlaySound(int entnum, int channel, sfx_t*, const float*, float volume, float attenuation) {
    Sounds().push_back({entnum, channel, volume, attenuation});
}

inline void Install() {
    Draws().clear();
    Sounds().clear();
    StatusBar_Ops() = StatusBarOps{Pic, PicAlpha, Char, Text, Fill, PlaySound};
}

// Names the wad picture `lump` and the cache picture `path` as the draws will show them.
inline void NameWad(const char* lump) { Names()[Draw_WadPic(lump)] = lump; }
inline void NameCached(const char* path) {
    if (CachedPic* p = Draw_CachePic(path)) Names()[&p->pic] = path;
}

inline bool Has(const Draw& d) {
    for (const Draw& e : Draws())
        if (e == d) return true;
    return false;
}

inline int Count(const std::string& what) {
    int n = 0;
    for (const Draw& e : Draws()) n += e.what == what;
    return n;
}

inline std::string Dump() {
    std::string s;
    for (const Draw& e : Draws()) s += e.what + " @" + std::to_string(e.x) + "," + std::to_string(e.y) + "\n";
    return s;
}

}  // namespace draw_recorder
