/*
 * Gathers small helpers for cleaning and matching texts, listing folders, blending a colour,
 * recognising an XML file by its structure and reading or writing whole files. Character
 * replacement and mask matching go through UTF-32, so one step is one code point, while blank
 * trimming and quote handling work directly on the UTF-8 bytes. The helpers keep no state of their
 * own between calls. Listing the backups joins several of them: it walks a folder, filters the
 * names by mask, sorts them and only then fills the caller's list.
 */
#include "core/GlobalUtils.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/shell/Shell.h"
#include "platform/text/Text.h"
#include "platform/shell/TempFiles.h"

namespace fs = std::filesystem;

namespace dh {

// A blank is only remembered, and written when another character follows, so a run shrinks to one
// and both ends lose theirs: "  a   b " gives "a b". Tabs and line breaks are kept as ordinary
// characters.
std::string ATrim(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    bool pendingBlank = false;
    for (char c : s) {
        if (c == ' ') {
            // While nothing has been written yet the blank is a leading one and is forgotten.
            pendingBlank = !out.empty();
            continue;
        }
        if (pendingBlank)
            out.push_back(' ');
        pendingBlank = false;
        out.push_back(c);
    }
    return out;
}

bool Empty(std::string_view s) {
    return s.find_first_not_of(' ') == std::string_view::npos;
}

bool EmptyOrNull(std::string_view s) {
    return Empty(s) || text::SameText(s, "NULL");
}

std::string RTrimSpaces(std::string_view s) {
    return text::TrimRight(s);
}

std::string ReplaceChar(std::string_view s, char32_t oldChar, char32_t newChar) {
    std::u32string u = text::ToU32(s);
    std::replace(u.begin(), u.end(), oldChar, newChar);
    return text::FromU32(u);
}

std::string RemoveChar(char32_t ch, std::string_view s) {
    std::u32string u = text::ToU32(s);
    u.erase(std::remove(u.begin(), u.end(), ch), u.end());
    return text::FromU32(u);
}

std::string ReplaceFirstNoCase(std::string_view s, std::string_view oldPart, std::string_view newPart) {
    if (oldPart.empty())
        return std::string(s);
    auto p = text::FindNoCase(s, oldPart);
    if (p == std::string_view::npos)
        return std::string(s);
    // Upper and lower case of a letter take the same number of UTF-8 bytes for every
    // letter the folding knows, so the match is as long as the searched part.
    std::string out(s.substr(0, p));
    out.append(newPart);
    out.append(s.substr(std::min(s.size(), p + oldPart.size())));
    return out;
}

std::string SqlTextClean(std::string_view s) {
    std::string out(s);
    auto p = out.find('`');
    if (p != std::string::npos)
        out[p] = '\'';
    // An odd number of double quotes is evened out by one more at the end: ab"c becomes ab"c".
    if (std::count(out.begin(), out.end(), '"') % 2 != 0)
        out.push_back('"');
    return out;
}

std::string CreateGuid() {
    uuid_t id;
    uuid_generate(id);
    if (uuid_is_null(id))
        return std::string();
    // The text form takes 36 characters and a terminating zero; the braces make the result 38
    // long.
    char buf[37];
    uuid_unparse_upper(id, buf);
    return "{" + std::string(buf) + "}";
}

int GroupCode(std::string_view entry) {
    int code = 0;
    // Only the first three bytes are read, and a shorter entry is taken whole. A text that is not
    // a number gives 0, which callers cannot tell from a code of 0.
    return TryValInt(entry.substr(0, std::min<std::size_t>(3, entry.size())), code) ? code : 0;
}

namespace {

bool MatchFrom(const std::u32string &name, std::size_t n, const std::u32string &mask, std::size_t m) {
    // Iterative glob with one backtrack point: linear enough for file names.
    std::size_t starM = std::u32string::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == U'?' || mask[m] == name[n])) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == U'*') {
            starM = m++;
            starN = n;
        } else if (starM != std::u32string::npos) {
            // On a mismatch the latest star takes one more character and matching resumes right
            // after it. For the name AAB and the mask *AB, the mask's B first meets the second A;
            // the star then takes the first A and the rest fits. Earlier stars need no second
            // look, as the latest one can take up the same characters.
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over may stand for nothing, so AB fits AB*.
    while (m < mask.size() && mask[m] == U'*')
        ++m;
    return m == mask.size();
}

} // namespace

// Both sides are put in upper case, so "a.zip" fits "*.ZIP", and a "?" takes a whole Cyrillic
// letter, not one of its two bytes.
bool MatchesMask(std::string_view name, std::string_view mask) {
    return MatchFrom(text::ToU32(text::UpperCase(name)), 0, text::ToU32(text::UpperCase(mask)), 0);
}

// Subfolders are listed along with files. A folder that cannot be opened gives an empty list, and
// an error on the way ends the walk with the names read so far. Directory order is unspecified,
// hence the sort.
std::vector<std::string> GetFolderItems(const std::string &folder) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A false result leaves items empty: the list is filled only after the walk, and an exception
// while filling clears it again. A readable folder without matching files gives true and an empty
// list.
bool ListBackupFiles(const std::string &mask, const std::string &inn, TStringList &items) {
    items.Clear();
    try {
        const fs::path m(mask);
        // A bare mask such as "*.zip" has no folder part and is looked up in the current folder.
        const fs::path folder = m.has_parent_path() ? m.parent_path() : fs::path(".");
        const std::string pattern = m.filename().string();
        std::error_code ec;
        if (!fs::is_directory(folder, ec))
            return false;
        std::vector<std::string> names;
        fs::directory_iterator it(folder, ec), end;
        if (ec)
            return false;
        for (; it != end; it.increment(ec)) {
            if (ec)
                return false;
            // A separate error code, so that an entry whose type cannot be read is skipped and not
            // mistaken for a failed walk.
            std::error_code fec;
            if (!it->is_regular_file(fec))
                continue;
            std::string name = it->path().filename().string();
            if (MatchesMask(name, pattern))
                names.push_back(std::move(name));
        }
        // Names carry the stamp, so ascending names put the oldest restore point first.
        std::sort(names.begin(), names.end());
        for (const auto &name : names)
            items.Add(BackupStampText(name, inn + "_") + " - " + name);
        return true;
    } catch (const std::exception &) {
        items.Clear();
        return false;
    }
}

TColor LightenColor(TColor color, int percent) {
    auto lighten = [percent](unsigned c) {
        // Moves the channel towards 255 by the given share of the distance left: 100 at 40 percent
        // becomes 100 + 155 * 0.4 = 162. 0 percent changes nothing and 100 gives white.
        const double v = c + (255.0 - c) * percent / 100.0;
        return static_cast<unsigned>(std::clamp(std::lround(v), 0L, 255L));
    };
    // Red is the lowest byte and blue the third; bits above them do not reach the result.
    const auto bgr = static_cast<std::uint32_t>(color);
    const unsigned r = lighten(bgr & 0xFF), g = lighten((bgr >> 8) & 0xFF), b = lighten((bgr >> 16) & 0xFF);
    return static_cast<TColor>(r | (g << 8) | (b << 16));
}

// True only for an element "Оборот" directly inside a "Документ" that is itself a child of the
// root; the root's own name does not matter. A file that cannot be read or parsed counts as false.
bool IsOborotXML(const std::string &path) {
    // No XML_PARSE_NOENT (entities stay references), no DTD loading, no network.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES;
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(xmlReadFile(path.c_str(), nullptr, options), xmlFreeDoc);
    if (!doc)
        return false;
    const xmlNode *root = xmlDocGetRootElement(doc.get());
    if (!root)
        return false;
    // libxml2 keeps names in UTF-8 whatever the file's encoding, so they compare directly with
    // these literals. The type check comes first because text and comment nodes are among the
    // children too.
    auto named = [](const xmlNode *n, const char *name) {
        return n->type == XML_ELEMENT_NODE &&
               xmlStrcmp(n->name, reinterpret_cast<const xmlChar *>(name)) == 0;
    };
    for (const xmlNode *doc1 = root->children; doc1; doc1 = doc1->next) {
        if (!named(doc1, "Документ"))
            continue;
        for (const xmlNode *c = doc1->children; c; c = c->next)
            if (named(c, "Оборот"))
                return true;
    }
    return false;
}

bool ReadWholeFile(const std::string &path, std::string &content) {
    content.clear();
    std::error_code ec;
    // Turns away folders and pipes, whose length cannot be taken by seeking to the end.
    if (!fs::is_regular_file(path, ec))
        return false;
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    f.seekg(0, std::ios::end);
    const auto size = f.tellg();
    if (size < 0)
        return false;
    f.seekg(0, std::ios::beg);
    try {
        content.resize(static_cast<std::size_t>(size));
    } catch (const std::exception &) {
        return false;
    }
    f.read(content.data(), static_cast<std::streamsize>(content.size()));
    // A file that shrank after it was measured counts as a failure, and the partial text is
    // dropped. An empty file gives true, so only the return value tells it from an error.
    if (f.gcount() != static_cast<std::streamsize>(content.size())) {
        content.clear();
        return false;
    }
    return true;
}

bool WriteFileAtomic(const std::string &path, std::string_view content) {
    return shell::WriteFileReplacing(path, content, 0600);
}

// The trailing slash lets a caller append a file name directly.
std::string WinTemp() {
    return shell::RunTempFolder() + "/";
}

} // namespace dh
