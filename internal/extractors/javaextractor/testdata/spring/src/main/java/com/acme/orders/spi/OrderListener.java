package com.acme.orders.spi;

import com.acme.orders.domain.Order;

/** Loaded with java.util.ServiceLoader so plug-in jars can watch order changes. */
public interface OrderListener {

    void onChange(Order order);
}
