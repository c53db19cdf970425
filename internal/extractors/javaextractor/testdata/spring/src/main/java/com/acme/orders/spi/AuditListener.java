package com.acme.orders.spi;

import com.acme.orders.domain.Order;
import org.slf4j.Logger;
import org.slf4j.LoggerFactory;

public class AuditListener implements OrderListener {

    private static final Logger log = LoggerFactory.getLogger(AuditListener.class);

    @Override
    public void onChange(Order order) {
        log.info("order {} is now {}", order.getId(), order.getStatus());
    }
}
