// The translation unit that the shared precompiled headers are built with
// (cmake/Tarvo.cmake); it holds no code.
