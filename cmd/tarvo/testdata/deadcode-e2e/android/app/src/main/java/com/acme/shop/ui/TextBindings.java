package com.acme.shop.ui;

import android.widget.TextView;
import androidx.databinding.BindingAdapter;

// Data binding calls the adapter from the layouts' attributes.
public class TextBindings {
    @BindingAdapter("priceText")
    public static void setPriceText(TextView view, long cents) {
        view.setText(String.valueOf(cents / 100));
    }
}
