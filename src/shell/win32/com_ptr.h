// An owning COM interface pointer: Release on destruction, AddRef on copy.
// No exceptions; a failed query leaves it empty and returns the HRESULT.
#pragma once

#include <string>
#include <utility>

#include "shell/win32/webview2.h"

namespace velmoria::shell::win32 {

template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  // Takes a reference of its own.
  static ComPtr retain(T* pointer) noexcept {
    ComPtr ptr;
    ptr.m_ptr = pointer;
    if (pointer != nullptr) pointer->AddRef();
    return ptr;
  }
  // Takes over a reference the caller holds.
  static ComPtr adopt(T* pointer) noexcept {
    ComPtr ptr;
    ptr.m_ptr = pointer;
    return ptr;
  }
  ComPtr(const ComPtr& other) noexcept : m_ptr(other.m_ptr) {
    if (m_ptr != nullptr) m_ptr->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(m_ptr, other.m_ptr);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() noexcept {
    if (T* old = std::exchange(m_ptr, nullptr)) old->Release();
  }
  [[nodiscard]] T* get() const noexcept { return m_ptr; }
  T* operator->() const noexcept { return m_ptr; }
  explicit operator bool() const noexcept { return m_ptr != nullptr; }
  // For an out parameter: releases what it held, then receives a new one.
  [[nodiscard]] T** put() noexcept {
    reset();
    return &m_ptr;
  }
  // Gives up the reference without releasing it.
  [[nodiscard]] T* detach() noexcept { return std::exchange(m_ptr, nullptr); }

  // QueryInterface for U (whose IID is `iid`); empty and the failure when
  // the object has no such interface.
  template <class U>
  HRESULT query(REFIID iid, ComPtr<U>& out) const noexcept {
    out.reset();
    if (m_ptr == nullptr) return E_POINTER;
    void* raw = nullptr;
    const HRESULT hr = m_ptr->QueryInterface(iid, &raw);
    if (FAILED(hr)) return hr;
    out = ComPtr<U>::adopt(static_cast<U*>(raw));
    return out ? hr : E_NOINTERFACE;
  }

 private:
  T* m_ptr = nullptr;
};

// A string the engine allocated (CoTaskMemAlloc), freed with CoTaskMemFree.
class CoTaskString {
 public:
  CoTaskString() noexcept = default;
  ~CoTaskString() { CoTaskMemFree(m_text); }
  CoTaskString(const CoTaskString&) = delete;
  CoTaskString& operator=(const CoTaskString&) = delete;
  [[nodiscard]] LPWSTR* put() noexcept {
    CoTaskMemFree(std::exchange(m_text, nullptr));
    return &m_text;
  }
  [[nodiscard]] const wchar_t* get() const noexcept { return m_text; }
  // The text as UTF-16; empty for no string.
  [[nodiscard]] std::u16string text() const {
    if (m_text == nullptr) return {};
    return std::u16string(reinterpret_cast<const char16_t*>(m_text));
  }

 private:
  LPWSTR m_text = nullptr;
};

}  // namespace velmoria::shell::win32
