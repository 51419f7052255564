// Writes the seed corpus: each readable script in seeds/<Class>/NAME.txt
// becomes corpus/<Class>/NAME in the byte form the fuzz targets read.
//   fuzz_seed_writer SEEDS_DIR CORPUS_DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "driver.h"

namespace fs = std::filesystem;

// The first directory that names no class, or the first script that cannot be encoded, ends the
// run with 1; seeds written before it stay on disk.
int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SEEDS_DIR CORPUS_DIR\n", argv[0]);
        return 2;
    }
    int written = 0;
    for (const auto &classDir : fs::directory_iterator(argv[1])) {
        if (!classDir.is_directory()) continue;
        std::string className = classDir.path().filename().string();
        // The lookup compares the target name, so a directory called EvolvariumBred picks the
        // entry that starts from the prepared population, and Evolvarium the plain one.
        const fuzz::ClassInfo *cls = fuzz::classNamed(className);
        if (!cls) {
            std::fprintf(stderr, "%s: no such class\n", className.c_str());
            return 1;
        }
        fs::path outDir = fs::path(argv[2]) / className;
        fs::create_directories(outDir);
        for (const auto &seed : fs::directory_iterator(classDir.path())) {
            if (seed.path().extension() != ".txt") continue;
            std::ifstream in(seed.path());
            std::stringstream text;
            text << in.rdbuf();
            try {
                // Encoding comes before the output is opened, so a script that throws leaves any
                // seed of that name from an earlier run unchanged.
                auto bytes = fuzz::encode(*cls, text.str());
                // The stem drops ".txt", an existing seed is overwritten, and binary mode keeps
                // newline bytes from being translated on platforms that do so.
                std::ofstream out(outDir / seed.path().stem(), std::ios::binary);
                out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
                ++written;
            } catch (const std::exception &e) {
                std::fprintf(stderr, "%s: %s\n", seed.path().c_str(), e.what());
                return 1;
            }
        }
    }
    std::printf("%d seeds written\n", written);
    return 0;
}
