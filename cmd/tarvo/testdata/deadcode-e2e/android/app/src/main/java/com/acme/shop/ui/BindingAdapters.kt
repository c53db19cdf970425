package com.acme.shop.ui

import android.view.View
import androidx.databinding.BindingAdapter

// Data binding calls the adapters from the layouts' attributes.
object BindingAdapters {
    @JvmStatic
    @BindingAdapter("visibleIf")
    fun setVisibleIf(view: View, visible: Boolean) {
        view.visibility = if (visible) View.VISIBLE else View.GONE
    }
}
