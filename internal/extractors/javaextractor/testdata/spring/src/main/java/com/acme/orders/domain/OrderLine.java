package com.acme.orders.domain;

import jakarta.persistence.Id;
import jakarta.persistence.Table;
import java.math.BigDecimal;

@jakarta.persistence.Entity
@Table(name = OrderLine.TABLE)
public class OrderLine {

    public static final String TABLE = "order_lines";

    @Id
    private Long id;

    private long orderId;

    private BigDecimal amount;

    protected OrderLine() {
    }

    public OrderLine(long id, long orderId, BigDecimal amount) {
        this.id = id;
        this.orderId = orderId;
        this.amount = amount;
    }

    public long getOrderId() {
        return orderId;
    }

    public BigDecimal getAmount() {
        return amount;
    }
}
