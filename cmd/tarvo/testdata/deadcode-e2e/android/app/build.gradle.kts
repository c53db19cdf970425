plugins {
    id("com.android.application")
    kotlin("android")
    id("com.google.dagger.hilt.android")
}
