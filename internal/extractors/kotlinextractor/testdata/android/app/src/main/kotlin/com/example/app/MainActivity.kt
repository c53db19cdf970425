package com.example.app

import android.os.Bundle
import androidx.activity.compose.setContent
import androidx.appcompat.app.AppCompatActivity
import com.example.app.feature.Missing
import com.example.ui.HomeScreen
import dagger.hilt.android.AndroidEntryPoint

@AndroidEntryPoint
class MainActivity : AppCompatActivity() {
    override fun onCreate(savedInstanceState: Bundle?) {
        super.onCreate(savedInstanceState)
        // The feature module is not written yet; the import already points at it.
        Missing.register(this)
        setContent { HomeScreen(titles = listOf("Home", "Profile")) }
    }
}
