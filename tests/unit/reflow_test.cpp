// The export's text reflow against a plain byte-at-a-time rendering of its rules, on many texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "forward/reflow.h"

namespace {

// The rules step by step, one byte at a time, as slow and plain as can be.
std::string plain_reflow(const std::string& text)
{
    std::string cleaned;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0x8D) {
            cleaned += ' ';
        } else if (c == 0x01) {
            while (i < text.size() && text[i] != '\r')
                ++i;
        } else if (c == '\n') {
        } else if (c == '\r') {
            cleaned += '\n';
        } else {
            cleaned += static_cast<char>(c);
        }
    }
    std::string out;
    int n = 0;
    std::size_t r = 0;
    while (r < cleaned.size()) {
        ++n;
        if (n == 80) {
            for (std::size_t k = 1; k <= 79; ++k) {
                if (cleaned[r - k] == ' ') {
                    out.erase(out.size() - k);
                    r = r - k + 1;
                    break;
                }
            }
            out += "\r\n";
            n = 0;
        }
        if (cleaned[r] == '\n') {
            out += "\r\n";
            n = 0;
        } else {
            out += cleaned[r];
        }
        ++r;
    }
    return out;
}

TEST(Reflow, AgreesWithThePlainRulesOnRandomTexts)
{
    std::mt19937 random(4711);
    // Texts of few distinct bytes, so that blanks, line ends, kludges and
    // soft line ends meet in every arrangement; each round draws how often
    // blanks and line ends come, from none to many, so that lines of every
    // length occur, with and without blanks to break at.
    const int per_mille[] = {0, 2, 10, 40, 150};
    for (int round = 0; round < 4000; ++round) {
        int blanks = per_mille[random() % 5];
        int line_ends = per_mille[random() % 4];
        std::size_t length = random() % 700;
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            int roll = static_cast<int>(random() % 1000);
            if (roll < blanks)
                text += ' ';
            else if (roll < blanks + line_ends)
                text += (random() % 3 == 0) ? "\r\n" : "\r";
            else if (roll < blanks + line_ends + 3)
                text += (random() % 2 == 0) ? '\x01' : '\x8D';
            else
                text += static_cast<char>('a' + random() % 8);
        }
        const std::string whole = plain_reflow(text);
        ASSERT_EQ(veldorin::reflow_text(text), whole) << "round " << round;
        // Handed over in pieces cut anywhere, as a long text is read.
        veldorin::Reflow reflow;
        std::string pieces;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t piece = std::min<std::size_t>(text.size() - at, random() % 90);
            reflow.feed(std::string_view(text).substr(at, piece), pieces);
            at += piece;
        }
        reflow.finish(pieces);
        ASSERT_EQ(pieces, whole) << "in pieces, round " << round;
        // And with what each piece gave taken away before the next, as the
        // export writes a long text out while it reads.
        veldorin::Reflow taken;
        std::string written, block = "head";
        for (std::size_t at = 0; at < text.size();) {
            std::size_t piece = std::min<std::size_t>(text.size() - at, random() % 90);
            taken.feed(std::string_view(text).substr(at, piece), block);
            written += block;
            block.clear();
            at += piece;
        }
        taken.finish(block);
        written += block;
        ASSERT_EQ(written, "head" + whole) << "written out in pieces, round " << round;
    }
}

}  // namespace
