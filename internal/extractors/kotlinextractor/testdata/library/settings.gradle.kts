rootProject.name = "example-lib"
