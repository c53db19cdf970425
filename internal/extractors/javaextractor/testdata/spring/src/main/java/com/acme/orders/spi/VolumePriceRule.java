package com.acme.orders.spi;

import com.acme.orders.domain.Order;
import java.math.BigDecimal;
import org.apache.dubbo.common.extension.Activate;

@Activate(group = "provider", order = 10)
public class VolumePriceRule implements PriceRule {

    private static final BigDecimal THRESHOLD = new BigDecimal("1000");
    private static final BigDecimal DISCOUNT = new BigDecimal("0.95");

    @Override
    public BigDecimal apply(Order order) {
        BigDecimal total = order.getTotal();
        return total.compareTo(THRESHOLD) >= 0 ? total.multiply(DISCOUNT) : total;
    }
}
