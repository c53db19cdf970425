package com.example.lib.legacy

import com.example.lib.api.Store
import java.io.IOException

fun fallback(): String = "none"

class Loader(private val store: Store) {
    fun load(key: String): String {
        try {
            return store.get(key) ?: ""
        }
        catch (e: IOException) {
            return fallback()
        }
        catch (e: Exception) { }
        return ""
    }

    fun reload(key: String): String = load(key)
}

class Retry(private val loader: Loader) {
    fun twice(key: String): String = loader.load(key).ifEmpty { loader.reload(key) }
}
