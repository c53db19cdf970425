// A project's own marker annotation that the compiler discards registers
// nothing. An annotation type the repository declares with a retention its
// language documents as source-only (Java's RetentionPolicy.SOURCE,
// Kotlin's AnnotationRetention.SOURCE) is gone once the code is compiled:
// no framework, reflection or bytecode tool sees it, and only an
// annotation processor of the same build could read it, which would name
// the type other than as an annotation. Such a type that no file names
// but as an annotation (or in an import) is an inert marker: the
// declarations it marks are judged as if it were absent.
#pragma once

#include <cstddef>

#include "internal/base/cancel.h"
#include "internal/orphans/collect.h"
#include "internal/orphans/sourceguard.h"

namespace tarvo::orphans {

// Whether the declaration of an annotation type, read from the line it
// starts on (its own annotations first), keeps it in the sources only.
bool retentionIsSourceOnly(std::string_view text, int32_t line, std::string_view language);

// Whether the text names the annotation type other than as an annotation
// (`@Name`), in an import or in the type's own declaration: a processor's
// class literal, a string, a call.
bool namesAnnotationOtherwise(std::string_view text, std::string_view name);

// Sets InertMarker on the repository's annotation types that are inert
// markers (reading their files and every walked file through factpath);
// returns how many it set. The verdict is written on their facts as
// kInertMarkerPropName, which collect reads.
size_t markInertMarkers(const base::Context& ctx, collected& c, const guardSources& sources);

}  // namespace tarvo::orphans
