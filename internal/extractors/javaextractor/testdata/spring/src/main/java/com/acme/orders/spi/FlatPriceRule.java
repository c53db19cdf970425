package com.acme.orders.spi;

import com.acme.orders.domain.Order;
import java.math.BigDecimal;

public class FlatPriceRule implements PriceRule {

    @Override
    public BigDecimal apply(Order order) {
        return order.getTotal();
    }
}
