package com.example.ui

import androidx.lifecycle.ViewModel

abstract class BaseViewModel : ViewModel() {
    protected fun log(message: String) {
        println(message)
    }
}
