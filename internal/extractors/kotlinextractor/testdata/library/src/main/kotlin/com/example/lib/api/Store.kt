package com.example.lib.api

interface Store {
    fun get(key: String): String?
    fun put(key: String, value: String)
}
