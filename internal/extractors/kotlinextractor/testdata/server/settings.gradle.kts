rootProject.name = "example-server"
