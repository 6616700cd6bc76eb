#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// FNV-1a, 64 bits: a frame's bytes in a short text the tests keep.
class Digest
{
public:
    void add(const void *data, size_t bytes)
    {
        const auto *p = static_cast<const uint8_t *>(data);
        for (size_t i = 0; i < bytes; ++i) {
            m_h = (m_h ^ p[i]) * 0x100000001b3ULL;
        }
    }
    QByteArray hex() const { return QByteArray::number(qulonglong(m_h), 16); }

private:
    uint64_t m_h = 0xcbf29ce484222325ULL;
};
