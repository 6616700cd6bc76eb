// Opaque handles for the libraries' callers. A handle is a token, never a pointer to the object,
// and is never reused, so a stale or forged handle is recognised and refused instead of
// dereferenced.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace sim {

template<typename T>
class HandleTable
{
public:
    explicit HandleTable(std::uintptr_t tag)
        : m_tag(tag)
    { }

    void *add(std::shared_ptr<T> object)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::uintptr_t token = m_tag + (++m_serial) * 16;
        m_objects[token] = std::move(object);
        return reinterpret_cast<void *>(token);
    }

    // The object stays alive for the caller even if another thread removes it meanwhile.
    std::shared_ptr<T> find(const void *handle) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_objects.find(reinterpret_cast<std::uintptr_t>(handle));
        return it == m_objects.end() ? nullptr : it->second;
    }

    std::shared_ptr<T> remove(const void *handle)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_objects.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == m_objects.end()) {
            return nullptr;
        }
        std::shared_ptr<T> object = std::move(it->second);
        m_objects.erase(it);
        return object;
    }

    template<typename F>
    void forEach(F f) const
    {
        std::map<std::uintptr_t, std::shared_ptr<T>> copy;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            copy = m_objects;
        }
        for (const auto &entry : copy) {
            f(*entry.second);
        }
    }

private:
    const std::uintptr_t m_tag;
    mutable std::mutex m_mutex;
    std::uintptr_t m_serial = 0;
    std::map<std::uintptr_t, std::shared_ptr<T>> m_objects;
};

} // namespace sim
