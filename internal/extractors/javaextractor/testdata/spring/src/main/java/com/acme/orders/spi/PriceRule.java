package com.acme.orders.spi;

import com.acme.orders.domain.Order;
import java.math.BigDecimal;
import org.apache.dubbo.common.extension.SPI;

@SPI("flat")
public interface PriceRule {

    BigDecimal apply(Order order);
}
