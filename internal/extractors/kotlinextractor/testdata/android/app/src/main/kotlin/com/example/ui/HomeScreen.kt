package com.example.ui

import androidx.compose.foundation.layout.Column
import androidx.compose.material3.Text
import androidx.compose.runtime.Composable

@Composable
fun HomeScreen(titles: List<String>) {
    Column {
        titles.forEach { title ->
            Text(text = title)
        }
    }
}
