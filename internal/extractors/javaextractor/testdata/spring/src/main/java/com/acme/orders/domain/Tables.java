package com.acme.orders.domain;

public final class Tables {

    public static final String SCHEMA = "sales";
    public static final String ORDERS = "orders";
    public static final String ORDERS_QUALIFIED = SCHEMA + "." + ORDERS;
    public static final String defaultAlias = "o";
    public static final int PAGE_SIZE = 100;

    private Tables() {
    }
}
