// make_art OUTPUT_DIRECTORY: writes "launcher.png" (1920 × 1080) and "pellmora.png"
// (512 × 512, with transparency) into the directory, the same bytes on every run.
#include <exception>
#include <filesystem>
#include <iostream>

#include "background.h"
#include "logo.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_art OUTPUT_DIRECTORY\n";
        return 2;
    }
    try {
        const std::filesystem::path directory = argv[1];
        std::filesystem::create_directories(directory);
        art::paintBackground(1920, 1080).writePng(directory / "launcher.png", false);
        art::paintLogo(512).writePng(directory / "pellmora.png", true);
    } catch (const std::exception& failure) {
        std::cerr << "make_art: " << failure.what() << "\n";
        return 1;
    }
    return 0;
}
