ThisBuild / scalaVersion := "3.3.1"

lazy val core = project.in(file("core"))
lazy val api = project.in(file("api")).dependsOn(core)
lazy val root = project.in(file(".")).aggregate(core, api)
