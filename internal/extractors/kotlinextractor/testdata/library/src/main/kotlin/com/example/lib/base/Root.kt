package com.example.lib.base

open class Root {
    fun ping(): String = "pong"
}
