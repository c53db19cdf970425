rootProject.name = "kmp"
include(":shared")
