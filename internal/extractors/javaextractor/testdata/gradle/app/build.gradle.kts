plugins {
    application
}

group = Conventions.GROUP

dependencies {
    implementation(project(":core"))
}

application {
    mainClass.set("com.acme.app.Main")
}
