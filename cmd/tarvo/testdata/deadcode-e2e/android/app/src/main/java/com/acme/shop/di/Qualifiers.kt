package com.acme.shop.di

import javax.inject.Qualifier

// Used only as an annotation, on the provider.
@Qualifier
@Retention(AnnotationRetention.BINARY)
annotation class BaseUrl
