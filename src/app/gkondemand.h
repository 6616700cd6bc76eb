// A widget that waits for its first use: the handle builds it the first time it is dereferenced,
// so that a window does not pay at start for dialogs that may never be opened.
#pragma once

#include <functional>

template<typename T>
class GkOnDemand
{
public:
    // The maker runs once, on the first dereference; the widget it returns belongs to its parent.
    void setMaker(std::function<T *()> make) { m_make = std::move(make); }

    T *get()
    {
        if (!m_p) {
            m_p = m_make();
        }
        return m_p;
    }
    T *operator->() { return get(); }
    bool isBuilt() const { return m_p != nullptr; }

private:
    std::function<T *()> m_make;
    T *m_p = nullptr;
};
