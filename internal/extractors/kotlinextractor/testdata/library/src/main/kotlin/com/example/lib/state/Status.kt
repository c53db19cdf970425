package com.example.lib.state

@Target(AnnotationTarget.CLASS)
annotation class Stable

enum class Level { LOW, HIGH }

@Stable
sealed class Status {
    object Idle : Status()
    data class Failed(val reason: String, val level: Level) : Status()
}

fun describe(status: Status): String = when (status) {
    is Status.Idle -> "idle"
    is Status.Failed -> status.reason
}
