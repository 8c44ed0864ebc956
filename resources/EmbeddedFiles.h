#pragma once

// The committed files of png/, bitmap/ and rgn/, turned into byte arrays by the build
// (EmbedFiles.cmake). Only Resources.cpp reads them.

#include <cstddef>
#include <cstdint>
#include <span>

enum class EmbeddedKind {
    Picture,
    Bitmap,
    Region,
};

struct EmbeddedFile {
    EmbeddedKind kind;
    int id;
    const std::uint8_t* bytes;
    std::size_t size;
};

std::span<const EmbeddedFile> embeddedFiles();
