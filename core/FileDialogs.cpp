/*
 * Turns filter texts made of caption and mask pairs into the form Qt file dialogs take, and
 * reduces the folder dialog to a plain return value. The conversion splits the text at "|", walks
 * the pieces two at a time and splits each mask piece again at ";".
 */
#include "core/FileDialogs.h"

#include <vector>

namespace dh {

namespace {

// Empty pieces are kept, so captions stay at even and masks at odd positions: "a||b" gives three
// parts, and an empty text gives one empty part.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string::size_type start = 0;
    for (;;) {
        const auto at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

std::string Trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

} // namespace

std::string QtFileFilter(const std::string& filter) {
    if (filter.find('|') == std::string::npos) return filter;
    const std::vector<std::string> parts = Split(filter, '|');
    std::string out;
    // The bound i + 1 drops a last caption that has no mask piece after it.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string masks;
        for (const auto& m : Split(parts[i + 1], ';')) {
            std::string mask = Trimmed(m);
            if (mask.empty()) continue;
            if (mask == "*.*") mask = "*";
            if (!masks.empty()) masks += ' ';
            masks += mask;
        }
        if (masks.empty()) continue;
        std::string caption = Trimmed(parts[i]);
        // A caption that names its masks already ("Файл декларации (*.xml)") would show
        // them twice; the masks of the pair are the ones the dialog goes by.
        if (caption.size() > 2 && caption.back() == ')') {
            // "Архив (*.zip)" is cut to "Архив", while "Архив (старый)" keeps its bracket, which
            // holds no asterisk.
            const std::size_t open = caption.rfind(" (");
            if (open != std::string::npos && caption.find('*', open) != std::string::npos)
                caption = Trimmed(caption.substr(0, open));
        }
        if (!out.empty()) out += ";;";
        // Masks stand in for a missing caption: "|*.a;*.b" gives "*.a *.b (*.a *.b)".
        out += (caption.empty() ? masks : caption) + " (" + masks + ")";
    }
    return out;
}

std::string SelectFolder(FileDialogs& dialogs, const std::string& comment, const std::string& directory) {
    std::string chosen;
    // Whatever the dialog left in chosen is dropped on cancel.
    if (!dialogs.ChooseFolder(comment, directory, chosen)) return std::string();
    return chosen;
}

} // namespace dh
