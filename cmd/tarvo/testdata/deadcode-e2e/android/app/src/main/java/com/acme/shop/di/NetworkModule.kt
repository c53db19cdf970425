package com.acme.shop.di

import dagger.Module
import dagger.Provides
import dagger.hilt.InstallIn
import dagger.hilt.components.SingletonComponent

// Hilt finds the module by its annotation and calls its providers.
@Module
@InstallIn(SingletonComponent::class)
object NetworkModule {
    @Provides
    @BaseUrl
    fun provideBaseUrl(): String = "https://shop.example"
}

// Really dead: nothing names it.
object LegacyEndpoints {
    fun all(): List<String> = emptyList()
}
