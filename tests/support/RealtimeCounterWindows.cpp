// RealtimeCounter on Windows, where no program can put functions of its own in
// place of the C library's for the whole process as an ELF program can: each
// module calls the C library's allocation functions, and Windows' heap ones,
// through its import table, so the counter points those entries, in every
// module that is not Windows' own, at counting forms of the same functions.
// Modules loaded later (a plug-in's) are redirected when a counter is made.
//
// A mutex locks without calling Windows where nobody holds it (the threads
// library's std::mutex is statically linked into each module, out of reach of
// any import table), so mutex locks are not counted here, as in a sanitizer
// build.
#include "RealtimeCounter.h"

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

namespace
{
/** A thread that counts, and its counts: the slot of thread id 0 (no thread's
    id) is free. Windows' own thread ids, never the C++ library's thread-local
    storage, which allocates on a thread's first use and so would count itself.
*/
struct CountingThread
{
    std::atomic<DWORD> thread { 0 };
    std::atomic<int> allocations { 0 };
    std::atomic<int> frees { 0 };
};

constexpr int mostThreadsCounting = 64;
CountingThread countingThreads[mostThreadsCounting];

CountingThread* findCountingThread (DWORD thread)
{
    for (auto& counting : countingThreads)
        if (counting.thread.load (std::memory_order_relaxed) == thread)
            return &counting;

    return nullptr;
}

void noteAllocation()
{
    if (auto* counting = findCountingThread (GetCurrentThreadId()))
        counting->allocations.fetch_add (1, std::memory_order_relaxed);
}

void noteFree (const void* block)
{
    if (block == nullptr)
        return;

    if (auto* counting = findCountingThread (GetCurrentThreadId()))
        counting->frees.fetch_add (1, std::memory_order_relaxed);
}

//==============================================================================
using Malloc = void*(__cdecl*) (std::size_t);
using Calloc = void*(__cdecl*) (std::size_t, std::size_t);
using Realloc = void*(__cdecl*) (void*, std::size_t);
using Free = void (__cdecl*) (void*);
using AlignedMalloc = void*(__cdecl*) (std::size_t, std::size_t);
using AlignedRealloc = void*(__cdecl*) (void*, std::size_t, std::size_t);
using HeapAllocFunction = LPVOID (WINAPI*) (HANDLE, DWORD, SIZE_T);
using HeapReAllocFunction = LPVOID (WINAPI*) (HANDLE, DWORD, LPVOID, SIZE_T);
using HeapFreeFunction = BOOL (WINAPI*) (HANDLE, DWORD, LPVOID);

/** The functions themselves, found once before any counting. */
struct Originals
{
    Malloc malloc;
    Calloc calloc;
    Realloc realloc;
    Free free;
    AlignedMalloc alignedMalloc;
    AlignedRealloc alignedRealloc;
    Free alignedFree;
    HeapAllocFunction heapAlloc;
    HeapReAllocFunction heapReAlloc;
    HeapFreeFunction heapFree;
};

Originals originals {};

void* __cdecl countingMalloc (std::size_t size)
{
    noteAllocation();
    return originals.malloc (size);
}

void* __cdecl countingCalloc (std::size_t count, std::size_t size)
{
    noteAllocation();
    return originals.calloc (count, size);
}

void* __cdecl countingRealloc (void* block, std::size_t size)
{
    noteAllocation();
    return originals.realloc (block, size);
}

void __cdecl countingFree (void* block)
{
    noteFree (block);
    originals.free (block);
}

void* __cdecl countingAlignedMalloc (std::size_t size, std::size_t alignment)
{
    noteAllocation();
    return originals.alignedMalloc (size, alignment);
}

void* __cdecl countingAlignedRealloc (void* block, std::size_t size, std::size_t alignment)
{
    noteAllocation();
    return originals.alignedRealloc (block, size, alignment);
}

void __cdecl countingAlignedFree (void* block)
{
    noteFree (block);
    originals.alignedFree (block);
}

LPVOID WINAPI countingHeapAlloc (HANDLE heap, DWORD flags, SIZE_T size)
{
    noteAllocation();
    return originals.heapAlloc (heap, flags, size);
}

LPVOID WINAPI countingHeapReAlloc (HANDLE heap, DWORD flags, LPVOID block, SIZE_T size)
{
    noteAllocation();
    return originals.heapReAlloc (heap, flags, block, size);
}

BOOL WINAPI countingHeapFree (HANDLE heap, DWORD flags, LPVOID block)
{
    noteFree (block);
    return originals.heapFree (heap, flags, block);
}

/** An import a module may have, and what it is pointed at instead. */
struct Redirection
{
    void* original;
    void* counting;
};

template <typename Function>
Function find (const char* library, const char* name)
{
    return reinterpret_cast<Function> (reinterpret_cast<void*> (GetProcAddress (GetModuleHandleA (library), name)));
}

template <typename Function>
void* asPointer (Function function)
{
    return reinterpret_cast<void*> (function);
}

const std::vector<Redirection>& redirections()
{
    static const std::vector<Redirection> table = [] {
        originals = { find<Malloc> ("msvcrt.dll", "malloc"),
                      find<Calloc> ("msvcrt.dll", "calloc"),
                      find<Realloc> ("msvcrt.dll", "realloc"),
                      find<Free> ("msvcrt.dll", "free"),
                      find<AlignedMalloc> ("msvcrt.dll", "_aligned_malloc"),
                      find<AlignedRealloc> ("msvcrt.dll", "_aligned_realloc"),
                      find<Free> ("msvcrt.dll", "_aligned_free"),
                      find<HeapAllocFunction> ("kernel32.dll", "HeapAlloc"),
                      find<HeapReAllocFunction> ("kernel32.dll", "HeapReAlloc"),
                      find<HeapFreeFunction> ("kernel32.dll", "HeapFree") };

        return std::vector<Redirection> {
            { asPointer (originals.malloc), asPointer (countingMalloc) },
            { asPointer (originals.calloc), asPointer (countingCalloc) },
            { asPointer (originals.realloc), asPointer (countingRealloc) },
            { asPointer (originals.free), asPointer (countingFree) },
            { asPointer (originals.alignedMalloc), asPointer (countingAlignedMalloc) },
            { asPointer (originals.alignedRealloc), asPointer (countingAlignedRealloc) },
            { asPointer (originals.alignedFree), asPointer (countingAlignedFree) },
            { asPointer (originals.heapAlloc), asPointer (countingHeapAlloc) },
            { asPointer (originals.heapReAlloc), asPointer (countingHeapReAlloc) },
            { asPointer (originals.heapFree), asPointer (countingHeapFree) },
        };
    }();

    return table;
}

/** Points the module's import table entries for the functions counted at the counting forms. */
void redirectImports (HMODULE module)
{
    auto* const base = reinterpret_cast<std::uint8_t*> (module);
    const auto* const dos = reinterpret_cast<const IMAGE_DOS_HEADER*> (base);
    const auto* const headers = reinterpret_cast<const IMAGE_NT_HEADERS*> (base + dos->e_lfanew);
    const auto& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];

    if (imports.VirtualAddress == 0)
        return;

    for (auto* library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*> (base + imports.VirtualAddress); library->Name != 0; ++library)
    {
        for (auto* entry = reinterpret_cast<IMAGE_THUNK_DATA*> (base + library->FirstThunk); entry->u1.Function != 0; ++entry)
        {
            for (const auto& redirection : redirections())
            {
                if (redirection.original == nullptr || entry->u1.Function != reinterpret_cast<ULONG_PTR> (redirection.original))
                    continue;

                DWORD protection;
                VirtualProtect (&entry->u1.Function, sizeof (entry->u1.Function), PAGE_READWRITE, &protection);
                entry->u1.Function = reinterpret_cast<ULONG_PTR> (redirection.counting);
                VirtualProtect (&entry->u1.Function, sizeof (entry->u1.Function), protection, &protection);
            }
        }
    }
}

/** Whether a module is one of Windows' own (Wine's too), under its folder. */
bool isWindowsOwn (HMODULE module, const std::wstring& windowsFolder)
{
    wchar_t path[MAX_PATH];
    const auto length = GetModuleFileNameW (module, path, MAX_PATH);
    return length > 0 && _wcsnicmp (path, windowsFolder.c_str(), windowsFolder.size()) == 0;
}

void redirectEveryModule()
{
    wchar_t folder[MAX_PATH];
    const auto folderLength = GetWindowsDirectoryW (folder, MAX_PATH);
    const std::wstring windowsFolder (folder, folderLength);

    std::vector<HMODULE> modules (1024);
    DWORD bytesNeeded = 0;
    EnumProcessModules (GetCurrentProcess(), modules.data(), (DWORD) (modules.size() * sizeof (HMODULE)), &bytesNeeded);
    modules.resize (std::min<std::size_t> (modules.size(), bytesNeeded / sizeof (HMODULE)));

    for (const auto module : modules)
        if (! isWindowsOwn (module, windowsFolder))
            redirectImports (module);
}
} // namespace

namespace kr7test
{
RealtimeCounter::RealtimeCounter()
{
    redirectEveryModule();
    const auto thisThread = GetCurrentThreadId();
    auto* counting = findCountingThread (thisThread);

    for (auto& slot : countingThreads)
    {
        if (counting != nullptr)
            break;

        auto free = DWORD { 0 };
        if (slot.thread.compare_exchange_strong (free, thisThread))
            counting = &slot;
    }

    if (counting != nullptr)
    {
        counting->allocations = 0;
        counting->frees = 0;
    }
}

RealtimeCounter::~RealtimeCounter()
{
    if (auto* counting = findCountingThread (GetCurrentThreadId()))
        counting->thread = 0;
}

int RealtimeCounter::allocations() const
{
    const auto* counting = findCountingThread (GetCurrentThreadId());
    return counting != nullptr ? counting->allocations.load() : -1;
}

int RealtimeCounter::frees() const
{
    const auto* counting = findCountingThread (GetCurrentThreadId());
    return counting != nullptr ? counting->frees.load() : -1;
}

int RealtimeCounter::mutexLocks() const { return 0; }

bool RealtimeCounter::countsMutexLocks() { return false; }
} // namespace kr7test
