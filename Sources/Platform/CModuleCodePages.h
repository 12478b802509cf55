// Maps the code and constants of the shared object that holds the caller into the process's page tables.
// Code runs from its file's pages in the page cache, each mapped into the process the first time an
// instruction or a constant on it is reached: the audio thread would take that minor fault inside a block
// the first time it runs a kernel nothing in the process has run before (a convolver's first inverse
// transform, of the level this CPU chose). Reading one byte of every page beforehand maps them all.
//
// Threads: any thread but the audio thread (the plug-in's activation calls it). Cost: one read per page of
// the object's read-only segments (about a thousand for the plug-in, well under a millisecond once they are
// mapped); the writable segments are left alone, as a read there would not keep a later write from faulting.
#pragma once

namespace qel::platform {

void mapModuleCodePages() noexcept;

}  // namespace qel::platform
