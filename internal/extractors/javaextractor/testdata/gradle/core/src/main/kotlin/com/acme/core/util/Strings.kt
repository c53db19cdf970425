@file:JvmName("Strings")

package com.acme.core.util

fun shout(text: String): String = text.uppercase()

fun initials(name: String): String =
    name.split(' ').filter { it.isNotEmpty() }.joinToString("") { it.first().uppercase() }
