#!/usr/bin/env kotlin

@file:DependsOn("com.github.ajalt.clikt:clikt-jvm:4.4.0")

import java.io.File

class Target(val host: String, val dir: String)

fun upload(target: Target, jar: File) {
    println("uploading ${jar.name} to ${target.host}:${target.dir}")
}

val jar = File("build/libs/example-server.jar")
for (host in args) {
    upload(Target(host, "/opt/example"), jar)
}
