// A patch with one Chaoticon box "c", and readers for what it sends.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "atoms.h"
#include "chaoticon.h"
#include "patch.h"

class ChaoticonPatch : public ::testing::Test {
protected:
    void SetUp() override {
        p.create("c", "Chaoticon");
        p.takeLines();
    }

    t_chaoticon *x() { return static_cast<t_chaoticon *>(p.instance("c")); }

    // Sends and returns the lines that came of it. A message that starts
    // with a number is an int or a float, as a number box sends it.
    std::vector<std::string> send(long inlet, const std::string &message) {
        std::string first = message.substr(0, message.find(' '));
        if (host::isIntegerToken(first))
            p.send("c", inlet, "int " + message);
        else if (host::isFloatToken(first))
            p.send("c", inlet, "float " + message);
        else
            p.send("c", inlet, message);
        return p.takeLines();
    }

    // The values of the one list the message sent.
    std::vector<double> sent(long inlet, const std::string &message) {
        std::vector<std::string> lines = send(inlet, message);
        EXPECT_EQ(lines.size(), 1u) << message;
        return lines.empty() ? std::vector<double>{} : values(lines[0]);
    }

    static std::vector<double> values(const std::string &line) {
        std::istringstream in(line);
        std::string word;
        std::vector<std::string> head(4);
        for (auto &h : head) in >> h;
        EXPECT_EQ(head[0] + " " + head[1] + " " + head[2] + " " + head[3], "out c 0 list") << line;
        std::vector<double> out;
        while (in >> word) out.push_back(std::strtod(word.c_str(), nullptr));
        return out;
    }

    host::Patch p{{PLUGIN_DIR}};
};
