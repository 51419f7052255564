// A patch with one box in it, for tests that drive an object as a patch
// does: send a message, look at the lines that came of it. The project's
// plug-ins and the test plug-ins are both on the patch's path.
//
//   testing_support::PatchBox w("w", "Pitchwarden");       // made at once
//   EXPECT_EQ(w.send(0, "list 60 100"), Lines{"out w 0 list 60 100"});
//
//   using ChaoticonTest = testing_support::BoxTest<t_chaoticon, "Chaoticon", "c">;
//   TEST_F(ChaoticonTest, ...) { send(4, "3.9"); EXPECT_EQ(x()->k, ...); }
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "atoms.h"
#include "patch.h"

namespace testing_support {

using Lines = std::vector<std::string>;

class PatchBox {
public:
    enum class Creation { Now, Later };

    PatchBox(std::string name, std::string className, Creation when = Creation::Now)
        : name(std::move(name)), className_(std::move(className)) {
        if (when == Creation::Now) create();
    }

    // Makes the box; `created` keeps the lines its creation printed.
    void create() {
        p.create(name, className_);
        created = p.takeLines();
    }

    // Sends to the box and returns the lines that came of it. A message that
    // starts with a number is an int or a float, as a number box sends it.
    Lines send(long inlet, std::string_view message) { return sendTo(name, inlet, message); }
    Lines send(long inlet, const std::string &selector, host::Atoms atoms) {
        p.send(name, inlet, selector, std::move(atoms));
        return p.takeLines();
    }
    Lines sendTo(const std::string &box, long inlet, std::string_view message) {
        std::string_view first = message.substr(0, message.find(' '));
        if (host::isIntegerToken(first))
            p.send(box, inlet, "int " + std::string(message));
        else if (host::isFloatToken(first))
            p.send(box, inlet, "float " + std::string(message));
        else
            p.send(box, inlet, message);
        return p.takeLines();
    }

    // The values of the one list the message sent from outlet 0.
    std::vector<double> sent(long inlet, std::string_view message) {
        Lines lines = send(inlet, message);
        EXPECT_EQ(lines.size(), 1u) << message;
        return lines.empty() ? std::vector<double>{} : values(lines[0]);
    }
    std::vector<double> values(const std::string &line) const {
        const std::string head = "out " + name + " 0 list";
        EXPECT_TRUE(line.starts_with(head)) << line;
        std::istringstream in(line.substr(std::min(head.size(), line.size())));
        std::vector<double> out;
        for (std::string word; in >> word;) out.push_back(std::strtod(word.c_str(), nullptr));
        return out;
    }

    // The instance record of the box (or of another one in the patch).
    template <class Record>
    Record *record(const std::string &box) const {
        return static_cast<Record *>(p.instance(box));
    }

    host::Patch p{{PLUGIN_DIR, TEST_PLUGIN_DIR}};
    const std::string name;
    Lines created;

private:
    std::string className_;
};

// A string given as a template argument.
template <size_t N>
struct Text {
    constexpr Text(const char (&s)[N]) { std::copy_n(s, N, chars); }
    char chars[N];
};

// A gtest fixture: box `Name` of class `Class`, made in SetUp (so that a
// fixture can set process-wide host state before it), with x() its record.
template <class Record, Text Class, Text Name>
class BoxTest : public ::testing::Test, public PatchBox {
protected:
    BoxTest() : PatchBox(Name.chars, Class.chars, Creation::Later) {}
    void SetUp() override { create(); }
    Record *x() const { return record<Record>(name); }
};

}  // namespace testing_support
