package com.example.ui

class HomeViewModel : BaseViewModel() {
    fun label(tab: Int): String = when (tab) {
        0 -> "Home"
        1 -> "Search"
        2 -> "Profile"
        else -> "Unknown"
    }
}
